// The toaster every window and dialog uses: toasts drawn on the popover surface of the theme.
import type { CSSProperties } from "react";
import { Toaster, type ToasterProps } from "sonner";

const POPOVER_SURFACE = {
  "--normal-bg": "var(--popover)",
  "--normal-text": "var(--popover-foreground)",
  "--normal-border": "var(--border)",
  "--border-radius": "var(--radius)",
  fontFamily: "inherit",
} as CSSProperties;

export function AppToaster(props: Omit<ToasterProps, "theme" | "style">) {
  return <Toaster position="bottom-right" theme="dark" richColors={false} {...props} style={POPOVER_SURFACE} />;
}
