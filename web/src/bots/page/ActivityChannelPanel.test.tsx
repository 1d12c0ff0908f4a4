// @vitest-environment jsdom
// The bots page with a channel selected: Follow work opens the channel's Activity panel, with one
// work list per loaded member bot.
import * as Tooltip from "@radix-ui/react-tooltip";
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { setInvoke } from "../../bindings/runtime";
import { useBotInspectorStore } from "./bot-inspector-store";
import { BotsPage } from "./BotsPage";
import { useBotsStore } from "./bots-store";

vi.mock("sonner", () => ({ toast: { error: vi.fn(), success: vi.fn() } }));
const SETTLED = { timeout: 10000 };

let works: Record<string, unknown>[];

beforeAll(() => {
  vi.stubGlobal("matchMedia", (query: string) => ({ matches: false, media: query, addEventListener() {}, removeEventListener() {} }));
  globalThis.ResizeObserver ??= class {
    observe() {}
    unobserve() {}
    disconnect() {}
  } as unknown as typeof ResizeObserver;
  Element.prototype.scrollIntoView ??= () => {};
});

beforeEach(() => {
  localStorage.clear();
  works = [];
  setInvoke(async (command, args) => {
    if (command === "bots_work") works.push(args);
    return command === "channels_conversation" || command.endsWith("page") ? null : [];
  });
  const bot = (id: string, name: string) => ({ id, name, color: "sky", provider: "claude", model: null, team: null });
  useBotsStore.setState({
    bots: [bot("a", "Ada"), bot("b", "Bento")],
    selectedId: null,
    channels: [{ id: "c1", name: "release", members: ["a", "b", "gone"] }],
    selectedChannelId: "c1",
  });
  useBotInspectorStore.setState({ workspaceWidth: 0, preferredWidth: 328, pinned: false, drawer: false });
});

afterEach(cleanup);

describe("a channel's activity panel", () => {
  it("opens from Follow work with the work of each loaded member", async () => {
    render(<BotsPage />, { wrapper: Tooltip.Provider });
    act(() => useBotInspectorStore.getState().measure(1000));
    fireEvent.click(screen.getByRole("button", { name: "Follow work" }));
    const panel = screen.getByRole("complementary", { name: "Activity" });
    expect(await within(panel).findByRole("region", { name: "Ada" }, SETTLED)).toBeTruthy();
    expect(within(panel).getByRole("region", { name: "Bento" })).toBeTruthy();
    await waitFor(() =>
      expect(works).toEqual([
        { bot: "a", origin: "bot:a:ch-c1" },
        { bot: "b", origin: "bot:b:ch-c1" },
      ]),
    );
  });
});
