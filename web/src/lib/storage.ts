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
