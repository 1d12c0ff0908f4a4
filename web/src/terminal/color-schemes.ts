// Terminal colour schemes: background, foreground, then the normal and bright ANSI colours in the
// order black, red, green, yellow, blue, magenta, cyan, white.
import type { ColorScheme } from "../ipc/types";

export type Scheme = { background: string; foreground: string; normal: string[]; bright: string[] };

const solarized = {
  normal: ["#073642", "#dc322f", "#859900", "#b58900", "#268bd2", "#d33682", "#2aa198", "#eee8d5"],
  bright: ["#002b36", "#cb4b16", "#586e75", "#657b83", "#839496", "#6c71c4", "#93a1a1", "#fdf6e3"],
};

const split = (colors: string) => colors.split(" ");

export const COLOR_SCHEMES: Record<ColorScheme, Scheme> = {
  default: { background: "#0a0a0a", foreground: "#fafafa", normal: split("#2e3436 #cc0000 #4e9a06 #c4a000 #3465a4 #75507b #06989a #d3d7cf"), bright: split("#555753 #ef2929 #8ae234 #fce94f #729fcf #ad7fa8 #34e2e2 #eeeeec") },
  light: { background: "#fafafa", foreground: "#1f2328", normal: split("#24292f #cf222e #116329 #4d2d00 #0969da #8250df #1b7c83 #6e7781"), bright: split("#57606a #a40e26 #1a7f37 #633c01 #218bff #a475f9 #3192aa #8c959f") },
  solarizedDark: { background: "#002b36", foreground: "#839496", ...solarized },
  solarizedLight: { background: "#fdf6e3", foreground: "#657b83", ...solarized },
  dracula: { background: "#282a36", foreground: "#f8f8f2", normal: split("#21222c #ff5555 #50fa7b #f1fa8c #bd93f9 #ff79c6 #8be9fd #f8f8f2"), bright: split("#6272a4 #ff6e6e #69ff94 #ffffa5 #d6acff #ff92df #a4ffff #ffffff") },
  nord: { background: "#2e3440", foreground: "#d8dee9", normal: split("#3b4252 #bf616a #a3be8c #ebcb8b #81a1c1 #b48ead #88c0d0 #e5e9f0"), bright: split("#4c566a #bf616a #a3be8c #ebcb8b #81a1c1 #b48ead #8fbcbb #eceff4") },
  catppuccinLatte: { background: "#eff1f5", foreground: "#4c4f69", normal: split("#5c5f77 #d20f39 #40a02b #df8e1d #1e66f5 #ea76cb #179299 #acb0be"), bright: split("#6c6f85 #d20f39 #40a02b #df8e1d #1e66f5 #ea76cb #179299 #bcc0cc") },
  catppuccinFrappe: { background: "#303446", foreground: "#c6d0f5", normal: split("#51576d #e78284 #a6d189 #e5c890 #8caaee #f4b8e4 #81c8be #b5bfe2"), bright: split("#626880 #e78284 #a6d189 #e5c890 #8caaee #f4b8e4 #81c8be #a5adce") },
  catppuccinMacchiato: { background: "#24273a", foreground: "#cad3f5", normal: split("#494d64 #ed8796 #a6da95 #eed49f #8aadf4 #f5bde6 #8bd5ca #b8c0e0"), bright: split("#5b6078 #ed8796 #a6da95 #eed49f #8aadf4 #f5bde6 #8bd5ca #a5adcb") },
  catppuccinMocha: { background: "#1e1e2e", foreground: "#cdd6f4", normal: split("#45475a #f38ba8 #a6e3a1 #f9e2af #89b4fa #f5c2e7 #94e2d5 #bac2de"), bright: split("#585b70 #f38ba8 #a6e3a1 #f9e2af #89b4fa #f5c2e7 #94e2d5 #a6adc8") },
  gruvboxDark: { background: "#282828", foreground: "#ebdbb2", normal: split("#282828 #cc241d #98971a #d79921 #458588 #b16286 #689d6a #a89984"), bright: split("#928374 #fb4934 #b8bb26 #fabd2f #83a598 #d3869b #8ec07c #ebdbb2") },
  oneDark: { background: "#282c34", foreground: "#abb2bf", normal: split("#3f4451 #e06c75 #98c379 #e5c07b #61afef #c678dd #56b6c2 #abb2bf"), bright: split("#4f5666 #be5046 #98c379 #d19a66 #61afef #c678dd #56b6c2 #ffffff") },
  tokyoNight: { background: "#1a1b26", foreground: "#c0caf5", normal: split("#15161e #f7768e #9ece6a #e0af68 #7aa2f7 #bb9af7 #7dcfff #a9b1d6"), bright: split("#414868 #f7768e #9ece6a #e0af68 #7aa2f7 #bb9af7 #7dcfff #c0caf5") },
  monokai: { background: "#272822", foreground: "#f8f8f2", normal: split("#272822 #f92672 #a6e22e #f4bf75 #66d9ef #ae81ff #a1efe4 #f8f8f2"), bright: split("#75715e #f92672 #a6e22e #f4bf75 #66d9ef #ae81ff #a1efe4 #f9f8f5") },
};

export const SCHEME_NAMES: Record<ColorScheme, string> = {
  default: "Vesk dark (default)",
  light: "Light",
  solarizedDark: "Solarized dark",
  solarizedLight: "Solarized light",
  dracula: "Dracula",
  nord: "Nord",
  catppuccinLatte: "Catppuccin Latte",
  catppuccinFrappe: "Catppuccin Frappé",
  catppuccinMacchiato: "Catppuccin Macchiato",
  catppuccinMocha: "Catppuccin Mocha",
  gruvboxDark: "Gruvbox dark",
  oneDark: "One Dark",
  tokyoNight: "Tokyo Night",
  monokai: "Monokai",
};

export function isColorScheme(key: unknown): key is ColorScheme {
  return typeof key === "string" && Object.prototype.hasOwnProperty.call(COLOR_SCHEMES, key);
}

export const TERMINAL_FONT_STACK = `"JetBrains Mono", "Symbols Nerd Font Mono", ui-monospace, Menlo, Consolas, "Liberation Mono", monospace`;

/** The user's font list followed by the built-in stack (the stack alone when empty). */
export function terminalFontStack(fontFamily: string | null): string {
  const own = fontFamily?.trim();
  return own ? `${own}, ${TERMINAL_FONT_STACK}` : TERMINAL_FONT_STACK;
}
