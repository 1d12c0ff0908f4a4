// The notes of the selected worktree in the main area, with the way back to the context panel.
import { Minimize2 } from "lucide-react";
import { useEffect, useRef } from "react";
import { uiCopy } from "../lib/ui-copy";
import { useRightPanelStore } from "../stores/right-panel-store";
import { NotesPanel } from "./NotesPanel";
import { teamCopy } from "./team-copy";

function returnToPanel(): void {
  const panel = useRightPanelStore.getState();
  panel.selectSection("notes");
  panel.openDocked();
  panel.expandSection(null);
  requestAnimationFrame(() => document.querySelector<HTMLElement>(`[aria-label="${uiCopy.rightPanel.expand(teamCopy.notes.expandedTitle)}"]`)?.focus());
}

export function ExpandedNotes({ worktreePath }: { worktreePath: string }) {
  const title = useRef<HTMLHeadingElement>(null);
  useEffect(() => {
    title.current?.focus();
  }, []);
  return (
    <section
      aria-label={teamCopy.notes.expandedTitle}
      onKeyDown={(event) => {
        if (event.key === "Escape" && !event.defaultPrevented) returnToPanel();
      }}
      className="flex h-full min-h-0 flex-col"
    >
      <div className="flex items-center gap-2 border-b border-hairline px-3 py-2">
        <h2 ref={title} tabIndex={-1} className="flex-1 font-medium outline-none">
          {teamCopy.notes.expandedTitle}
        </h2>
        <button
          type="button"
          onClick={returnToPanel}
          className="flex items-center gap-1.5 rounded-md border border-input px-2 py-1 text-ui hover:bg-accent"
        >
          <Minimize2 size={13} aria-hidden />
          {uiCopy.rightPanel.collapse(teamCopy.notes.expandedTitle)}
        </button>
      </div>
      <div className="min-h-0 flex-1 overflow-auto">
        <NotesPanel key={worktreePath} worktree={worktreePath} expanded />
      </div>
    </section>
  );
}
