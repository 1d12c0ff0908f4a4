import * as Tooltip from "@radix-ui/react-tooltip";
import { Bot, FolderGit2, Server, Settings } from "lucide-react";
import type { ReactNode } from "react";
import { uiCopy } from "../lib/ui-copy";
import { useNavigationStore, type NavView } from "../stores/navigation-store";
import { Logo } from "./Logo";
import { isMacPlatform, shortcutLabel } from "./shortcuts";
import { focusMovedByKeyboard } from "../workspace/menu";

const copy = uiCopy.navigation;
const ENTRIES: { view: NavView; label: string; icon: ReactNode }[] = [
  { view: "projects", label: copy.projects, icon: <FolderGit2 size={16} /> },
  { view: "bots", label: copy.bots, icon: <Bot size={16} /> },
  { view: "remote", label: copy.remote, icon: <Server size={16} /> },
];

function Tip({ label, children }: { label: string; children: ReactNode }) {
  return (
    <Tooltip.Root>
      <Tooltip.Trigger asChild onFocus={(event) => !focusMovedByKeyboard(event.currentTarget) && event.preventDefault()}>{children}</Tooltip.Trigger>
      <Tooltip.Portal>
        <Tooltip.Content side="right" sideOffset={6} className="z-50 rounded-md border bg-popover px-2 py-1 text-xs text-popover-foreground">
          {label}
        </Tooltip.Content>
      </Tooltip.Portal>
    </Tooltip.Root>
  );
}

export function NavRail({ wide, panelVisible }: { wide: boolean; panelVisible: boolean }) {
  const activeView = useNavigationStore((s) => s.activeView);
  const selectView = useNavigationStore((s) => s.selectView);
  const openSettings = useNavigationStore((s) => s.openSettings);
  const mac = isMacPlatform(navigator.userAgent);
  return (
    <nav
      aria-label={copy.label}
      className="flex h-full w-[39px] shrink-0 flex-col items-center gap-1 border-r border-sidebar-border bg-sidebar py-2 min-[1000px]:w-[42px] min-[1120px]:w-[46px]"
    >
      <div className="mb-2">
        <Logo size={24} />
      </div>
      {ENTRIES.map((entry) => {
        const pressed = activeView === entry.view && panelVisible;
        return (
          <Tip key={entry.view} label={entry.label}>
            <button
              type="button"
              aria-label={entry.label}
              aria-pressed={pressed}
              aria-current={activeView === entry.view ? "page" : undefined}
              onClick={() => selectView(entry.view, wide)}
              className={`flex size-[34px] items-center justify-center rounded-md text-muted-foreground hover:bg-sidebar-accent hover:text-sidebar-accent-foreground ${pressed ? "bg-sidebar-accent text-sidebar-accent-foreground" : ""}`}
            >
              {entry.icon}
            </button>
          </Tip>
        );
      })}
      <div className="mt-auto">
        <Tip label={`${copy.settings} (${shortcutLabel("openSettings", mac)})`}>
          <button
            type="button"
            aria-label={copy.settings}
            onClick={() => openSettings()}
            className="flex size-9 items-center justify-center rounded-md text-muted-foreground hover:bg-sidebar-accent hover:text-sidebar-accent-foreground"
          >
            <Settings size={20} />
          </button>
        </Tip>
      </div>
    </nav>
  );
}
