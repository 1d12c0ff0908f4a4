// Colours of the terminal preview: readable against the theme's background.
import type { ColorScheme } from "../ipc/types";
import { COLOR_SCHEMES } from "../terminal/color-schemes";

function channel(hex: string, at: number): number {
  const value = parseInt(hex.slice(at, at + 2), 16) / 255;
  return value <= 0.04045 ? value / 12.92 : ((value + 0.055) / 1.055) ** 2.4;
}

/** Relative luminance of "#rrggbb". */
export function luminance(hex: string): number {
  return 0.2126 * channel(hex, 1) + 0.7152 * channel(hex, 3) + 0.0722 * channel(hex, 5);
}

export function contrast(a: string, b: string): number {
  const [lighter, darker] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (lighter + 0.05) / (darker + 0.05);
}

/** The first candidate, then #fafafa, then #0a0a0a, with a contrast of at least 4.5. */
export function readable(background: string, candidates: string[]): string {
  for (const color of [...candidates, "#fafafa", "#0a0a0a"]) {
    if (contrast(color, background) >= 4.5) return color;
  }
  return luminance(background) < 0.179 ? "#ffffff" : "#000000";
}

export type PreviewColors = { background: string; text: string; green: string; blue: string };

export function previewColors(scheme: ColorScheme, textScheme: ColorScheme | null): PreviewColors {
  const { background } = COLOR_SCHEMES[scheme];
  const palette = COLOR_SCHEMES[textScheme ?? scheme];
  const text = readable(background, [palette.foreground]);
  return {
    background,
    text,
    green: readable(background, [palette.normal[2], palette.bright[2], text]),
    blue: readable(background, [palette.normal[4], palette.bright[4], text]),
  };
}
