// The emulator's look from the terminal settings: the background of the colour scheme, the text
// colours of the text scheme (else the same), and a scrollbar that shows on either.
import type { ITheme } from "@xterm/xterm";
import type { TerminalConfig } from "../ipc/types";
import { COLOR_SCHEMES, isColorScheme } from "./color-schemes";

const NAMES = ["black", "red", "green", "yellow", "blue", "magenta", "cyan", "white"] as const;
const capital = (s: string) => s[0].toUpperCase() + s.slice(1);

/** Whether a #rrggbb colour is light: (0.299 R + 0.587 G + 0.114 B) / 255 above 0.5. */
export function isLightColor(hex: string): boolean {
  const n = Number.parseInt(hex.slice(1, 7), 16);
  const [r, g, b] = [(n >> 16) & 255, (n >> 8) & 255, n & 255];
  return (0.299 * r + 0.587 * g + 0.114 * b) / 255 > 0.5;
}

export function terminalTheme(settings: Pick<TerminalConfig, "colorScheme" | "textColorScheme">): ITheme {
  const background = COLOR_SCHEMES[isColorScheme(settings.colorScheme) ? settings.colorScheme : "default"];
  const textKey = settings.textColorScheme ?? settings.colorScheme;
  const text = COLOR_SCHEMES[isColorScheme(textKey) ? textKey : "default"];
  const light = isLightColor(background.background);
  const slider = (alpha: number) => (light ? `rgba(0, 0, 0, ${alpha})` : `rgba(255, 255, 255, ${alpha})`);
  const theme: ITheme & Record<string, string> = {
    background: background.background,
    foreground: text.foreground,
    cursor: text.foreground,
    scrollbarSliderBackground: light ? slider(0.18) : slider(0.1),
    scrollbarSliderHoverBackground: light ? slider(0.28) : slider(0.18),
    scrollbarSliderActiveBackground: light ? slider(0.36) : slider(0.26),
  };
  NAMES.forEach((name, i) => {
    theme[name] = text.normal[i];
    theme[`bright${capital(name)}`] = text.bright[i];
  });
  return theme;
}
