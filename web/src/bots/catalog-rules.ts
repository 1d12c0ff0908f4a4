// The rules of the connector catalog screens: which sign-in addresses may be opened, how long to
// wait before polling a sign-in, and the connection code GitHub shows.
import type { CatalogProvider } from "../bindings/commands";

/** The authorization endpoint of each provider (host and path). */
export const AUTHORIZE_ENDPOINTS: Record<CatalogProvider, { host: string; path: string }> = {
  github: { host: "github.com", path: "/login/oauth/authorize" },
  linear: { host: "mcp.linear.app", path: "/authorize" },
  sentry: { host: "mcp.sentry.dev", path: "/oauth/authorize" },
};

/** Whether a sign-in address is the provider's own authorization page over plain https. */
export function signInAddressAllowed(provider: CatalogProvider, address: string): boolean {
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return false;
  }
  const endpoint = AUTHORIZE_ENDPOINTS[provider];
  if (url.protocol !== "https:" || url.port !== "" || url.username !== "" || url.password !== "") return false;
  if (url.hash !== "" || address.includes("#")) return false;
  return url.hostname === endpoint.host && url.pathname === endpoint.path;
}

export const pollDelayMs = (retryAfterSecs: number) => Math.max(1, retryAfterSecs) * 1000;

export const connectionCodeValid = (code: string) => /^[a-zA-Z0-9_-]{43}$/.test(code.trim());

export function usedBy(names: string[]): string {
  if (names.length === 0) return "Not used by any bot";
  return names.length === 1 ? "Used by 1 bot" : `Used by ${names.length} bots`;
}
