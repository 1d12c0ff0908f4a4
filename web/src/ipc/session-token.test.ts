import { describe, expect, it, vi } from "vitest";
import { takeSessionToken } from "./session-token";

function tab(hash: string, stored: string | null, search = "") {
  const storage = new Map<string, string>(stored === null ? [] : [["vesk-ide.token", stored]]);
  const history = { state: { kept: true }, replaceState: vi.fn() };
  const fakeStorage = { getItem: (k: string) => storage.get(k) ?? null, setItem: (k: string, v: string) => void storage.set(k, v) };
  return { place: { pathname: "/", search, hash }, history, storage, fakeStorage };
}

describe("the session token", () => {
  it.each([
    // hash, stored, search, answer, address after (null: left alone), stored after
    ["#token=abc", null, "", "abc", "/", "abc"],
    ["#token=abc", "old", "?window=browser&page=7", "abc", "/?window=browser&page=7", "abc"],
    ["#token=abc&x=1", null, "", "abc", "/#x=1", "abc"],
    ["", "kept", "", "kept", null, "kept"],
    ["#other", "kept", "", "kept", null, "kept"],
    ["", null, "", null, null, null],
    ["#token=", null, "", null, "/", null],
    ['#token=a"b', null, "", null, "/", null],
    ["", "bad value", "", null, null, "bad value"],
  ] as const)("%s with %s stored, at %s, answers %s", (hash, stored, search, answer, address, after) => {
    const t = tab(hash, stored, search);
    expect(takeSessionToken(t.place, t.history, t.fakeStorage)).toBe(answer);
    if (address === null) expect(t.history.replaceState).not.toHaveBeenCalled();
    else expect(t.history.replaceState).toHaveBeenCalledWith({ kept: true }, "", address);
    expect(t.storage.get("vesk-ide.token") ?? null).toBe(after);
  });

  it("still answers a handed token when storage refuses it", () => {
    const t = tab("#token=abc", null);
    const refusing = { getItem: () => null, setItem: () => { throw new Error("quota"); } };
    expect(takeSessionToken(t.place, t.history, refusing)).toBe("abc");
  });
});
