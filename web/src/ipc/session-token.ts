// The token that opens the bridge. It reaches the page once, in the address's fragment
// (`/#token=…`), which never reaches a server, a log or a Referer. The page keeps it in session
// storage (per tab and per origin, port included) and drops it from the address, so neither the
// address bar, the history nor a copied link shows it. Cookies are never used: they are not kept
// apart by port, so every other server on 127.0.0.1 would receive them.

const STORAGE_KEY = "vesk-ide.token";
const TOKEN = /^[0-9A-Za-z]+$/;

type Place = { pathname: string; search: string; hash: string };
type History = { state: unknown; replaceState(state: unknown, unused: string, url: string): void };
type Storage = { getItem(key: string): string | null; setItem(key: string, value: string): void };

/**
 * Takes a token handed in the fragment into session storage and removes it from the address;
 * answers the tab's token, or null when it has none.
 */
export function takeSessionToken(
  place: Place = location,
  history: History = globalThis.history,
  storage: Storage | undefined = sessionStorageOrNone(),
): string | null {
  const fragment = new URLSearchParams(place.hash.replace(/^#/, ""));
  const handed = fragment.get("token");
  if (handed !== null) {
    fragment.delete("token");
    const rest = fragment.toString();
    history.replaceState(history.state, "", place.pathname + place.search + (rest ? `#${rest}` : ""));
    if (TOKEN.test(handed)) {
      try {
        storage?.setItem(STORAGE_KEY, handed);
      } catch {
        // Storage refused: the token still serves this page until it is reloaded.
      }
      return handed;
    }
  }
  let kept: string | null = null;
  try {
    kept = storage?.getItem(STORAGE_KEY) ?? null;
  } catch {
    kept = null;
  }
  return kept !== null && TOKEN.test(kept) ? kept : null;
}

let taken: { token: string | null } | null = null;

/** The tab's token, taken from the address on first use. */
export function sessionToken(): string | null {
  taken ??= { token: takeSessionToken() };
  return taken.token;
}

function sessionStorageOrNone(): Storage | undefined {
  try {
    return globalThis.sessionStorage;
  } catch {
    return undefined;
  }
}
