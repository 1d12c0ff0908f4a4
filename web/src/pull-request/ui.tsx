// Small pieces the pull request views share: tone colours, buttons and notes.
import type { ReactNode } from "react";
import type { Tone } from "./pull-request-view";

export const toneClass: Record<Tone, string> = {
  added: "text-[var(--diff-added)]",
  removed: "text-[var(--diff-removed)]",
  muted: "text-muted-foreground",
};

export const dotClass: Record<Tone, string> = {
  added: "bg-[var(--diff-added)]",
  removed: "bg-[var(--diff-removed)]",
  muted: "bg-muted-foreground",
};

export const smallButton =
  "h-7 rounded-md border border-input px-2.5 text-ui hover:bg-accent disabled:pointer-events-none disabled:opacity-50";
export const primarySmallButton =
  "h-7 rounded-md bg-primary px-2.5 text-ui text-primary-foreground hover:opacity-90 disabled:pointer-events-none disabled:opacity-50";
export const fieldClass =
  "w-full rounded-md border border-input bg-transparent px-2 py-1 text-ui outline-none focus-visible:ring-1 focus-visible:ring-ring disabled:opacity-50";

export function Note({ children, tone = "muted", role }: { children: ReactNode; tone?: Tone; role?: "alert" | "status" }) {
  return (
    <p role={role} className={`py-1 text-meta ${toneClass[tone]}`}>
      {children}
    </p>
  );
}
