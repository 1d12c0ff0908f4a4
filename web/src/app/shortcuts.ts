// Keyboard shortcuts of the frame: a key press matches an action by its key and modifiers.

export type ShortcutAction =
  | "newTerminal" | "closeTerminal" | "newWorktree" | "toggleSidebar"
  | "openSettings" | "toggleFilesPanel" | "toggleTerminalFocus";

type Shortcut = { action: ShortcutAction; key: string; shift: boolean };

export const SHORTCUTS: Shortcut[] = [
  { action: "newTerminal", key: "t", shift: true },
  { action: "closeTerminal", key: "w", shift: true },
  { action: "newWorktree", key: "n", shift: true },
  { action: "toggleSidebar", key: "b", shift: true },
  { action: "openSettings", key: ",", shift: false },
  { action: "toggleFilesPanel", key: "e", shift: true },
  { action: "toggleTerminalFocus", key: "f", shift: true },
];

export type KeyPress = { key: string; ctrlKey: boolean; metaKey: boolean; shiftKey: boolean; altKey: boolean };

export function isMacPlatform(userAgent: string): boolean {
  return /Mac|iPhone|iPad/.test(userAgent);
}

export function matchShortcut(press: KeyPress, mac: boolean): ShortcutAction | null {
  if (press.altKey) return null;
  const key = press.key.toLowerCase();
  for (const shortcut of SHORTCUTS) {
    if (shortcut.key !== key) continue;
    if (mac) {
      if (!press.metaKey || press.ctrlKey) continue;
      if (press.shiftKey !== (shortcut.action === "toggleTerminalFocus")) continue;
    } else {
      if (!press.ctrlKey || press.metaKey) continue;
      if (press.shiftKey !== shortcut.shift) continue;
    }
    return shortcut.action;
  }
  return null;
}

/** The label a tooltip shows for a shortcut. */
export function shortcutLabel(action: ShortcutAction, mac: boolean): string {
  const shortcut = SHORTCUTS.find((s) => s.action === action) as Shortcut;
  const key = shortcut.key.toUpperCase();
  if (mac) return action === "toggleTerminalFocus" ? `⌘⇧${key}` : `⌘${key}`;
  return shortcut.shift ? `Ctrl+Shift+${key}` : `Ctrl+${key}`;
}
