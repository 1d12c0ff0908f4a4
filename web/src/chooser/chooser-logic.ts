// The folder chooser's logic apart from its view: what a typed path completes to, and the places
// offered before the folders of the chosen one.

export type ChooserFolder = { name: string; link: boolean };
export type Place = { label: string; path: string };

/** How many recently chosen folders are remembered. */
export const RECENT_PLACES = 5;

/** A folder's path and one name in it. */
export function joinPath(folder: string, name: string): string {
  return folder.endsWith("/") ? `${folder}${name}` : `${folder}/${name}`;
}

/**
 * The folder a typed path names so far and the start of the name being typed in it:
 * "/home/me/pro" is "pro" in "/home/me", "~/" is "" in "~". None for text that is not a full path.
 */
export function typedParts(text: string): { folder: string; prefix: string } | null {
  if (text === "~") return { folder: "~", prefix: "" };
  if (!text.startsWith("/") && !text.startsWith("~/")) return null;
  const slash = text.lastIndexOf("/");
  return { folder: slash === 0 ? "/" : text.slice(0, slash), prefix: text.slice(slash + 1) };
}

/** The folders a name being typed may complete to: those it begins, links left out, as listed. */
export function completions(folders: ChooserFolder[], prefix: string): string[] {
  return folders.filter((f) => !f.link && f.name.startsWith(prefix)).map((f) => f.name);
}

/**
 * What Tab makes of the typed path: the one match with a "/" after it, or the longest start
 * all matches share; the text itself when nothing would be added.
 */
export function complete(text: string, folders: ChooserFolder[]): string {
  const parts = typedParts(text);
  if (!parts) return text;
  const names = completions(folders, parts.prefix);
  if (names.length === 0) return text;
  if (names.length === 1) return `${joinPath(parts.folder, names[0])}/`;
  let shared = names[0];
  for (const name of names) {
    while (!name.startsWith(shared)) shared = shared.slice(0, -1);
  }
  return shared.length > parts.prefix.length ? joinPath(parts.folder, shared) : text;
}

/** Home first, then the recent places newest first, each once. */
export function places(home: string, recent: string[], homeLabel: string): Place[] {
  const seen = new Set([home]);
  const list: Place[] = [{ label: homeLabel, path: home }];
  for (const path of recent) {
    if (seen.has(path)) continue;
    seen.add(path);
    list.push({ label: lastSegment(path), path });
  }
  return list;
}

/** The recent places once `path` was chosen: it first, each once, at most RECENT_PLACES. */
export function remember(recent: string[], path: string): string[] {
  return [path, ...recent.filter((p) => p !== path)].slice(0, RECENT_PLACES);
}

/** The last name of a path; "/" for the root. */
export function lastSegment(path: string): string {
  const trimmed = path.replace(/\/+$/, "");
  return trimmed === "" ? "/" : trimmed.slice(trimmed.lastIndexOf("/") + 1);
}

/** Why a typed file name cannot be saved under: none, "empty", "slash" (it would name a folder path) or "dots". */
export function fileNameProblem(name: string): "empty" | "slash" | "dots" | null {
  if (name.trim() === "") return "empty";
  if (name.includes("/")) return "slash";
  if (name === "." || name === "..") return "dots";
  return null;
}
