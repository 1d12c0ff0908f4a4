// A project's or host's picture, or its default glyph while none is known or set.
import { BookMarked, Plug } from "lucide-react";
import { useSidebarIcon } from "../stores/sidebar-icon-store";
import type { SidebarIconKind } from "../ipc/types";

/** Shows chosen data first (a preview in the icon dialog), else the stored icon, else the glyph. */
export function SidebarEntityIcon({
  kind,
  id,
  preview,
  label,
  data,
}: {
  kind: SidebarIconKind;
  id: string;
  /** The 64 px form with a label, as the icon dialog shows it. */
  preview?: boolean;
  label?: string;
  /** Data to show instead of the stored icon; null shows the default glyph. */
  data?: string | null;
}) {
  const stored = useSidebarIcon(kind, id);
  const shown = data !== undefined ? data : stored;
  const box = preview ? "size-16 rounded-[12px] border border-border" : "size-4 rounded-[3px]";
  const labelled = preview ? { role: "img", "aria-label": label } : { "aria-hidden": true };
  if (typeof shown === "string") {
    return (
      <span {...labelled} className={`inline-flex shrink-0 overflow-hidden ${box}`}>
        <img src={`data:image/png;base64,${shown}`} alt="" draggable={false} className="size-full object-cover" />
      </span>
    );
  }
  const Glyph = kind === "project" ? BookMarked : Plug;
  return (
    <span {...labelled} className={`inline-flex shrink-0 items-center justify-center text-muted-foreground ${box}`}>
      <Glyph size={preview ? 32 : 14} aria-hidden />
    </span>
  );
}
