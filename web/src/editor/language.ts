// Which language mode a file gets, from its path alone.

export type Language =
  | "bash" | "blade" | "c" | "cpp" | "csharp" | "css" | "dockerfile" | "dotenv" | "go" | "html" | "java"
  | "javascript" | "json" | "jsonc" | "jsx" | "kotlin" | "lua" | "makefile" | "markdown" | "php"
  | "python" | "ruby" | "rust" | "scss" | "sql" | "toml" | "tsx" | "typescript" | "vue" | "xml" | "yaml";

const EXACT_NAMES: Record<string, Language> = {
  dockerfile: "dockerfile",
  containerfile: "dockerfile",
  makefile: "makefile",
  gnumakefile: "makefile",
  ".env": "dotenv",
  ".bashrc": "bash",
  ".bash_profile": "bash",
  ".zshrc": "bash",
  ".zprofile": "bash",
  ".profile": "bash",
  ".envrc": "bash",
  gemfile: "ruby",
  rakefile: "ruby",
  brewfile: "ruby",
  "tsconfig.json": "jsonc",
  "jsconfig.json": "jsonc",
  "deno.jsonc": "jsonc",
};

const EXTENSIONS: Record<Language, string[]> = {
  bash: ["bash", "sh", "zsh"],
  blade: [],
  c: ["c", "h"],
  cpp: ["cpp", "cc", "cxx", "c++", "hpp", "hh", "hxx", "h++"],
  csharp: ["cs", "csx"],
  css: ["css"],
  dockerfile: ["dockerfile"],
  dotenv: ["env"],
  go: ["go"],
  html: ["html", "htm", "xhtml"],
  java: ["java"],
  javascript: ["js", "mjs", "cjs"],
  json: ["json"],
  jsonc: ["jsonc", "code-workspace"],
  jsx: ["jsx"],
  kotlin: ["kt", "kts"],
  lua: ["lua"],
  makefile: ["mk"],
  markdown: ["md", "markdown"],
  php: ["php"],
  python: ["py", "pyi", "pyw"],
  ruby: ["rb", "rake", "gemspec"],
  rust: ["rs"],
  scss: ["scss"],
  sql: ["sql"],
  toml: ["toml"],
  tsx: ["tsx"],
  typescript: ["ts", "mts", "cts"],
  vue: ["vue"],
  xml: ["xml", "svg", "xsd", "xsl", "xslt"],
  yaml: ["yaml", "yml"],
};

const BY_EXTENSION = new Map<string, Language>(
  Object.entries(EXTENSIONS).flatMap(([language, extensions]) => extensions.map((ext) => [ext, language as Language] as const)),
);

/** The text after the last dot, or null when there is none (a name whose only dot is its first character has none). */
export function extensionOf(name: string): string | null {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(dot + 1) : null;
}

/** The language of a worktree-relative path, or null for plain text. */
export function languageOfPath(path: string): Language | null {
  const segments = path.split("/");
  const name = (segments[segments.length - 1] ?? "").toLowerCase();
  const exact = EXACT_NAMES[name];
  if (exact) return exact;
  if (name.endsWith(".blade.php")) return "blade";
  if (/^(dockerfile|containerfile)\..+/.test(name)) return "dockerfile";
  if (/^\.env\..+/.test(name)) return "dotenv";
  if (/^(tsconfig|jsconfig)\..+\.json$/.test(name)) return "jsonc";
  const parent = segments.length > 1 ? segments[segments.length - 2].toLowerCase() : null;
  if (parent === ".vscode" && name.endsWith(".json")) return "jsonc";
  const extension = extensionOf(name);
  return extension === null ? null : (BY_EXTENSION.get(extension) ?? null);
}

const IMAGE_EXTENSIONS = new Set(["png", "jpg", "jpeg", "gif", "webp", "avif", "bmp", "ico"]);

/** A path the editor shows as an image rather than text. */
export function isImagePath(path: string): boolean {
  const dot = path.lastIndexOf(".");
  return dot >= 0 && IMAGE_EXTENSIONS.has(path.slice(dot + 1).toLowerCase());
}
