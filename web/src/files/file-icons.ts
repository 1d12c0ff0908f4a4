// The icon category of a tree entry, from its name.

export type IconCategory =
  | "folder" | "gitFolder" | "settingsFolder" | "package" | "lockfile" | "docker" | "build" | "git" | "secret"
  | "license" | "readme" | "config" | "text" | "code" | "terminal" | "data" | "spreadsheet" | "image" | "archive"
  | "audio" | "video" | "font" | "database" | "executable" | "file";

const FOLDER_NAMES: Record<string, IconCategory> = {
  ".github": "gitFolder",
  ".gitlab": "gitFolder",
  ".git": "gitFolder",
  ".vscode": "settingsFolder",
  ".idea": "settingsFolder",
  ".config": "settingsFolder",
  ".husky": "settingsFolder",
  ".devcontainer": "settingsFolder",
};

const EXACT: Record<string, IconCategory> = {};
const exact = (category: IconCategory, names: string) => names.split(" ").forEach((name) => (EXACT[name] = category));
exact(
  "package",
  "package.json pyproject.toml go.mod gemfile composer.json requirements.txt pom.xml build.gradle build.gradle.kts " +
    "cargo.toml setup.py setup.cfg pipfile deno.json bower.json mix.exs pubspec.yaml package.swift",
);
exact(
  "lockfile",
  "package-lock.json yarn.lock pnpm-lock.yaml bun.lockb poetry.lock composer.lock gemfile.lock go.sum cargo.lock " +
    "pipfile.lock uv.lock mix.lock pubspec.lock flake.lock",
);
exact("docker", "dockerfile containerfile .dockerignore compose.yml compose.yaml");
exact("build", "makefile gnumakefile cmakelists.txt justfile rakefile taskfile.yml meson.build build.ninja");
exact("git", ".gitignore .gitattributes .gitmodules .gitkeep .mailmap");
exact("secret", ".env id_rsa id_ed25519 id_ecdsa .npmrc .netrc");
exact("license", "license licence copying unlicense");
exact("readme", "readme");

const PREFIXES: [string, IconCategory][] = [
  ["readme", "readme"],
  ["license", "license"],
  ["licence", "license"],
  ["dockerfile", "docker"],
  ["docker-compose", "docker"],
  [".env.", "secret"],
  [".editorconfig", "config"],
  [".eslintrc", "config"],
  [".prettierrc", "config"],
  [".babelrc", "config"],
  [".stylelintrc", "config"],
  [".clang-format", "config"],
  [".clang-tidy", "config"],
  [".rubocop", "config"],
  ["changelog", "text"],
  ["contributing", "text"],
];

const EXTENSIONS: Record<string, IconCategory> = {};
const ext = (category: IconCategory, list: string) => list.split(" ").forEach((e) => (EXTENSIONS[e] = category));
ext(
  "code",
  "c h cc cpp cxx hpp hh hxx cs go rs rb php py pyi lua sql css scss sass less html htm xml proto graphql gql js mjs " +
    "cjs jsx ts mts cts tsx vue svelte java kt kts swift scala m mm dart ex exs erl hs clj elm zig nim r jl pl pm groovy",
);
ext("terminal", "sh bash zsh fish ps1 bat cmd");
ext("data", "json jsonc json5 jsonl ndjson");
ext("config", "toml yaml yml ini conf cfg properties plist editorconfig");
ext("text", "md mdx txt rst log adoc org tex pdf doc docx odt rtf");
ext("spreadsheet", "csv tsv xls xlsx ods");
ext("image", "png jpg jpeg gif webp svg ico avif bmp tiff tif heic psd");
ext("archive", "zip tar gz tgz bz2 xz 7z rar zst jar deb rpm");
ext("audio", "mp3 wav flac ogg m4a aac");
ext("video", "mp4 mov mkv webm avi");
ext("font", "ttf otf woff woff2 eot");
ext("database", "sqlite sqlite3 db");
ext("executable", "exe dll so dylib bin o wasm");
ext("lockfile", "lock");
ext("secret", "pem key crt cer");
ext("git", "patch diff");

export function folderIconCategory(name: string): IconCategory {
  return FOLDER_NAMES[name.toLowerCase()] ?? "folder";
}

/** The first rule that matches decides: exact names, prefixes, `*.config.*`, the extension, dot files. */
export function fileIconCategory(fileName: string): IconCategory {
  const name = fileName.toLowerCase();
  const exactMatch = EXACT[name];
  if (exactMatch) return exactMatch;
  for (const [prefix, category] of PREFIXES) if (name.startsWith(prefix)) return category;
  if (/\.config\.[a-z]+$/.test(name)) return "config";
  const dot = name.lastIndexOf(".");
  if (dot > 0) {
    const category = EXTENSIONS[name.slice(dot + 1)];
    if (category) return category;
  }
  if (dot === 0) return "config";
  return "file";
}
