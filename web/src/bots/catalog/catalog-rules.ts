// The rules of the connector catalog screens: which sign-in addresses may be opened, how long to
// wait before polling a sign-in, and the connection code GitHub shows.
import type { CatalogProvider, CatalogSignInEndpoint } from "../../bindings/commands";

/** GitHub's authorization page; Linear's and Sentry's come from the back end's configured services. */
const GITHUB_AUTHORIZE = "https://github.com/login/oauth/authorize";

/** The port an address writes after its host, or null for none. The URL parser drops a scheme's
 * default port ("https://github.com:443/" reads as "https://github.com/"), so the text is read. */
function writtenPort(address: string): string | null {
  // The parser's own first steps: white space and controls at the ends go, and tabs and line breaks anywhere.
  const text = address.replace(/^[\u0000-\u0020]+|[\u0000-\u0020]+$/g, "").replace(/[\t\n\r]/g, "");
  const authority = /^[a-z][a-z0-9+.-]*:[/\\]*([^/\\?#]*)/i.exec(text)?.[1] ?? "";
  const port = /^(?:\[[^\]]*\]|[^:]*):(.*)$/.exec(authority.slice(authority.lastIndexOf("@") + 1))?.[1] ?? "";
  return port === "" ? null : port;
}

/** Whether a sign-in address is the provider's own authorization page: its scheme, host and path,
 * with no user name, password or fragment, and no port unless the configured page names one. */
export function signInAddressAllowed(provider: CatalogProvider, address: string, endpoints: CatalogSignInEndpoint[]): boolean {
  const endpoint = provider === "github" ? GITHUB_AUTHORIZE : endpoints.find((e) => e.provider === provider)?.url;
  if (endpoint === undefined) return false;
  let url: URL;
  let expected: URL;
  try {
    url = new URL(address);
    expected = new URL(endpoint);
  } catch {
    return false;
  }
  if (url.username !== "" || url.password !== "" || url.hash !== "" || address.includes("#")) return false;
  if (writtenPort(address) !== writtenPort(endpoint)) return false;
  return url.protocol === expected.protocol && url.host === expected.host && url.pathname === expected.pathname;
}

export const pollDelayMs = (retryAfterSecs: number) => Math.max(1, retryAfterSecs) * 1000;

export const connectionCodeValid = (code: string) => /^[a-zA-Z0-9_-]{43}$/.test(code.trim());

export function usedBy(names: string[]): string {
  if (names.length === 0) return "Not used by any bot";
  return names.length === 1 ? "Used by 1 bot" : `Used by ${names.length} bots`;
}
