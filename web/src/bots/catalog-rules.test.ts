import { describe, expect, it } from "vitest";
import { connectionCodeValid, pollDelayMs, signInAddressAllowed } from "./catalog-rules";

describe("catalog sign-in rules", () => {
  it.each([
    ["github", "https://github.com/login/oauth/authorize?client_id=x&state=y", true],
    ["github", "https://github.com/login/oauth/other", false],
    ["github", "https://github.com:8443/login/oauth/authorize", false],
    ["github", "http://github.com/login/oauth/authorize", false],
    ["github", "https://user:pw@github.com/login/oauth/authorize", false],
    ["github", "https://github.com/login/oauth/authorize#x", false],
    ["github", "https://github.com.evil.test/login/oauth/authorize", false],
    ["linear", "https://mcp.linear.app/authorize?x=1", true],
    ["linear", "https://mcp.linear.app/oauth/authorize", false],
    ["sentry", "https://mcp.sentry.dev/oauth/authorize", true],
    ["sentry", "not a url", false],
  ] as const)("%s %s", (provider, address, allowed) => expect(signInAddressAllowed(provider, address)).toBe(allowed));

  it("polls after at least a second and checks the code's length", () => {
    expect([pollDelayMs(0), pollDelayMs(3)]).toEqual([1000, 3000]);
    expect(connectionCodeValid("a".repeat(43))).toBe(true);
    expect(connectionCodeValid(` ${"a".repeat(43)} `)).toBe(true);
    expect(connectionCodeValid("a".repeat(42))).toBe(false);
    expect(connectionCodeValid(`${"a".repeat(42)}!`)).toBe(false);
  });
});
