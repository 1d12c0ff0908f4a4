import { describe, expect, it } from "vitest";
import { connectionCodeValid, pollDelayMs, signInAddressAllowed } from "./catalog-rules";

describe("catalog sign-in rules", () => {
  // The configured services: a test's fakes on loopback, or the built-in addresses.
  const configured = [
    { provider: "linear" as const, url: "http://127.0.0.1:4100/authorize" },
    { provider: "sentry" as const, url: "https://mcp.sentry.dev/oauth/authorize" },
  ];
  it.each([
    ["github", "https://github.com/login/oauth/authorize?client_id=x&state=y", true],
    ["github", "https://github.com/login/oauth/other", false],
    ["github", "https://github.com:8443/login/oauth/authorize", false],
    ["github", "https://github.com:443/login/oauth/authorize", false],
    ["github", "https://github.com:0443/login/oauth/authorize", false],
    ["github", " https://github.com:\t443/login/oauth/authorize", false],
    ["github", "https://github.com:/login/oauth/authorize", true],
    ["github", "http://github.com/login/oauth/authorize", false],
    ["github", "https://user:pw@github.com/login/oauth/authorize", false],
    ["github", "https://github.com/login/oauth/authorize#x", false],
    ["github", "https://github.com.evil.test/login/oauth/authorize", false],
    ["linear", "http://127.0.0.1:4100/authorize?x=1", true],
    ["linear", "https://mcp.linear.app/authorize?x=1", false],
    ["linear", "http://127.0.0.1:4101/authorize", false],
    ["linear", "http://127.0.0.1:4100/oauth/authorize", false],
    ["sentry", "https://mcp.sentry.dev/oauth/authorize", true],
    ["sentry", "https://mcp.sentry.dev:444/oauth/authorize", false],
    ["sentry", "https://mcp.sentry.dev:443/oauth/authorize", false],
    ["sentry", "not a url", false],
  ] as const)("%s %s", (provider, address, allowed) => expect(signInAddressAllowed(provider, address, configured)).toBe(allowed));

  it("opens no Linear or Sentry sign-in when the back end names no address for it", () => {
    expect(signInAddressAllowed("linear", "https://mcp.linear.app/authorize", [])).toBe(false);
  });

  it("polls after at least a second and checks the code's length", () => {
    expect([pollDelayMs(0), pollDelayMs(3)]).toEqual([1000, 3000]);
    expect(connectionCodeValid("a".repeat(43))).toBe(true);
    expect(connectionCodeValid(` ${"a".repeat(43)} `)).toBe(true);
    expect(connectionCodeValid("a".repeat(42))).toBe(false);
    expect(connectionCodeValid(`${"a".repeat(42)}!`)).toBe(false);
  });
});
