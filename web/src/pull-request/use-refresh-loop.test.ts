// @vitest-environment jsdom
import { renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { REFRESH_MS, useRefreshLoop } from "./use-refresh-loop";

let visibility: DocumentVisibilityState = "visible";

beforeEach(() => {
  vi.useFakeTimers();
  visibility = "visible";
  vi.spyOn(document, "visibilityState", "get").mockImplementation(() => visibility);
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("keeping a read current", () => {
  it("reads at once, every minute while visible, on focus, and stops when unmounted", () => {
    const refresh = vi.fn();
    const { unmount } = renderHook(() => useRefreshLoop("/w", refresh));
    expect(refresh).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(REFRESH_MS);
    expect(refresh).toHaveBeenCalledTimes(2);
    visibility = "hidden";
    vi.advanceTimersByTime(REFRESH_MS);
    expect(refresh).toHaveBeenCalledTimes(2);
    window.dispatchEvent(new Event("focus"));
    expect(refresh).toHaveBeenCalledTimes(3);
    unmount();
    visibility = "visible";
    vi.advanceTimersByTime(REFRESH_MS);
    window.dispatchEvent(new Event("focus"));
    expect(refresh).toHaveBeenCalledTimes(3);
  });

  it("reads nothing without a key, and starts over for a new key", () => {
    const refresh = vi.fn();
    const { rerender } = renderHook(({ key }) => useRefreshLoop(key, refresh), { initialProps: { key: null as string | null } });
    vi.advanceTimersByTime(REFRESH_MS);
    expect(refresh).not.toHaveBeenCalled();
    rerender({ key: "/a" });
    rerender({ key: "/b" });
    expect(refresh).toHaveBeenCalledTimes(2);
    vi.advanceTimersByTime(REFRESH_MS);
    expect(refresh).toHaveBeenCalledTimes(3);
  });
});
