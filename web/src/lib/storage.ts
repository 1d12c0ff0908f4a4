// Front-end preferences in local storage: unreadable values count as absent, failed writes are ignored.

export function readFlag(key: string): boolean {
  try {
    return globalThis.localStorage?.getItem(key) === "true";
  } catch {
    return false;
  }
}

export function writeFlag(key: string, value: boolean): void {
  try {
    globalThis.localStorage?.setItem(key, value ? "true" : "false");
  } catch {
    // Storage disabled or full: the preference is simply not kept.
  }
}

/** A stored list of texts; empty when absent or unreadable. */
export function readTexts(key: string): string[] {
  try {
    const stored: unknown = JSON.parse(globalThis.localStorage?.getItem(key) ?? "[]");
    return Array.isArray(stored) ? stored.filter((value): value is string => typeof value === "string") : [];
  } catch {
    return [];
  }
}

export function writeTexts(key: string, values: string[]): void {
  try {
    globalThis.localStorage?.setItem(key, JSON.stringify(values));
  } catch {
    // Storage disabled or full: the list is simply not kept.
  }
}
