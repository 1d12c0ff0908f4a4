// @vitest-environment jsdom
// The bots page over a scripted command transport: the work panel remembers the tab chosen for one
// bot only, docks on a wide page and opens as a sheet on a narrow one, and the default project shows
// as the context chip.
import * as Tooltip from "@radix-ui/react-tooltip";
import { act, cleanup, fireEvent, render as renderBare, screen, waitFor, within } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { setInvoke } from "../../bindings/runtime";
import { useNavigationStore } from "../../stores/navigation-store";
import { useWorkspaceStore } from "../../stores/workspace-store";
import { useBotInspectorStore } from "./bot-inspector-store";
import { BotsPage } from "./BotsPage";
import { useBotsStore } from "./bots-store";
import { useToolApprovalJumpStore } from "../activity/tool-approval-jump-store";
import { toast } from "sonner";

vi.mock("sonner", () => ({ toast: { error: vi.fn(), success: vi.fn() } }));
const SETTLED = { timeout: 10000 };
const render = (node: ReactNode) => renderBare(node, { wrapper: Tooltip.Provider });

beforeAll(() => {
  vi.stubGlobal("matchMedia", (query: string) => ({ matches: false, media: query, addEventListener() {}, removeEventListener() {} }));
  globalThis.ResizeObserver ??= class {
    observe() {}
    unobserve() {}
    disconnect() {}
  } as unknown as typeof ResizeObserver;
});

beforeEach(() => {
  localStorage.clear();
  setInvoke(async (command, args) => {
    if (command === "bots_default_project") return args.id === "a" ? "r1" : null;
    return [];
  });
  const bot = (id: string, name: string) => ({ id, name, color: "sky", provider: "claude", model: null, team: null });
  useBotsStore.setState({ bots: [bot("a", "Ada"), bot("b", "Bento")], selectedId: "a" });
  useWorkspaceStore.setState({ repos: [{ id: "r1", name: "app", path: "/w/app", missing: false } as never] });
  useBotInspectorStore.setState({ workspaceWidth: 0, preferredWidth: 328, pinned: false, drawer: false });
});

afterEach(cleanup);

const widen = (width: number) => act(() => useBotInspectorStore.getState().measure(width));
const tab = (name: string) => screen.getByRole("tab", { name });

describe("bots page", () => {
  it("keeps the chosen tab for the bot it was chosen for", async () => {
    render(<BotsPage />);
    widen(1000);
    expect(await screen.findByText("Context: app", undefined, SETTLED)).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Follow work" }));
    const panel = screen.getByRole("complementary", { name: "Bot workspace" });
    expect(screen.getByRole("button", { name: "Follow work" }).getAttribute("aria-pressed")).toBe("true");
    fireEvent.mouseDown(within(panel).getByRole("tab", { name: "Files" }));
    await waitFor(() => expect(tab("Files").getAttribute("aria-selected")).toBe("true"));

    act(() => useBotsStore.getState().select("b"));
    await waitFor(() => expect(tab("Activity").getAttribute("aria-selected")).toBe("true"));
    expect(screen.queryByText("Context: app")).toBeNull();
    act(() => useBotsStore.getState().select("a"));
    await waitFor(() => expect(tab("Files").getAttribute("aria-selected")).toBe("true"));

    // Follow work from another tab switches to Activity and leaves the panel open.
    fireEvent.click(screen.getByRole("button", { name: "Follow work" }));
    await waitFor(() => expect(tab("Activity").getAttribute("aria-selected")).toBe("true"));
    expect(useBotInspectorStore.getState().pinned).toBe(true);
  });

  it("resizes the docked panel from the keyboard and keeps the width", async () => {
    useBotInspectorStore.setState({ pinned: true });
    render(<BotsPage />);
    widen(1000);
    const handle = await screen.findByRole("separator", { name: "Resize work panel" });
    const steps: [string, boolean, number][] = [
      ["ArrowLeft", false, 340],
      ["ArrowLeft", true, 380],
      ["End", false, 440],
      ["ArrowLeft", false, 440],
      ["ArrowRight", true, 400],
      ["Home", false, 272],
      ["ArrowRight", false, 272],
    ];
    for (const [key, shiftKey, width] of steps) {
      fireEvent.keyDown(handle, { key, shiftKey });
      await waitFor(() => expect(handle.getAttribute("aria-valuetext")).toBe(`${width} px`));
      expect(localStorage.getItem("vesk.bots.inspectorWidth")).toBe(String(width));
    }
  });

  it("opens the panel as a sheet on a narrow page", async () => {
    render(<BotsPage />);
    widen(700);
    fireEvent.click(screen.getByRole("button", { name: "Follow work" }));
    const sheet = await screen.findByRole("dialog", { name: "Bot workspace" });
    expect(within(sheet).getByRole("tablist", { name: "Bot workspace" })).toBeTruthy();
    expect(screen.queryByText("Context: app")).toBeNull();
    fireEvent.click(within(sheet).getByRole("button", { name: "Close work panel" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(useBotInspectorStore.getState()).toMatchObject({ drawer: false, pinned: false });
  });

  it("counts a held tool call in the badge, and its button focuses the card or says it is gone", async () => {
    const held = [{ id: "c1", server: "fs", tool: "write_file", target: "npx fs", fingerprint: "ab", argumentsText: "{}" }];
    const thread = { id: "t1", title: "", createdAt: 1, updatedAt: 1 };
    setInvoke(async (command) => {
      if (command === "bots_mcp_pending") return held;
      if (command === "bots_threads") return [thread];
      if (command === "bots_default_project") return null;
      if (command === "bots_triggers") return { triggers: [], sources: [], runs: [] };
      return [];
    });
    useBotsStore.setState({ threadsByBot: { a: [thread] } });
    useBotInspectorStore.setState({ pinned: true });
    render(<BotsPage />);
    widen(1000);
    await screen.findByRole("button", { name: "Follow work: 1 needs your attention" }, SETTLED);
    const card = await screen.findByRole("region", { name: "Wants to run a tool that needs your answer" });
    // The cards sit in a scrolling strip of at most min(9 rem, 35 %) of the conversation's height.
    const strip = card.closest("[data-approval-strip]");
    expect(strip?.className).toContain("max-h-[min(9rem,35cqh)]");
    expect(strip?.className).toContain("overflow-y-auto");
    expect(strip?.closest("[class*='[container-type:size]']")).not.toBeNull();
    const panel = screen.getByRole("complementary", { name: "Bot workspace" });
    fireEvent.click(await within(panel).findByRole("button", { name: "Go to tool approval: write_file" }, SETTLED));
    await waitFor(() => expect(document.activeElement).toBe(card));

    // A call answered elsewhere has no card left: the page says so.
    act(() => useToolApprovalJumpStore.getState().request("c0"));
    await waitFor(() => expect(toast.error).toHaveBeenCalledWith("This request is no longer available."));
    expect(document.activeElement).toBe(screen.getByRole("button", { name: /^Follow work/ }));
  });

  it("shows the sidebar toggle in its top bar at every width: wide, it collapses the side panel", () => {
    for (const wideWindow of [false, true]) {
      vi.stubGlobal("matchMedia", (query: string) => ({ matches: wideWindow && query.includes("min-width"), media: query, addEventListener() {}, removeEventListener() {} }));
      useNavigationStore.setState({ panelCollapsed: false, drawerOpen: false });
      render(<BotsPage />);
      fireEvent.click(screen.getByRole("button", { name: "Toggle sidebar" }));
      const { panelCollapsed, drawerOpen } = useNavigationStore.getState();
      expect(wideWindow ? panelCollapsed : drawerOpen).toBe(true);
      cleanup();
    }
    vi.stubGlobal("matchMedia", (query: string) => ({ matches: false, media: query, addEventListener() {}, removeEventListener() {} }));
  });

  it("asks to pick a bot while none is selected", () => {
    useBotsStore.setState({ selectedId: null });
    render(<BotsPage />);
    expect(screen.getByText("Pick a bot in the list to talk to it.")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Follow work" })).toBeNull();
  });
});
