// @vitest-environment jsdom
// The frame's shortcuts on the bots page: the files-panel key toggles the work panel while a bot is
// selected and the app drawer is closed, and the sidebar key first closes the work panel's sheet.
import { cleanup, fireEvent, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { useFrameShortcuts } from "../../app/use-frame-shortcuts";
import { useNavigationStore } from "../../stores/navigation-store";
import { useBotInspectorStore } from "./bot-inspector-store";
import { useBotsStore } from "./bots-store";

const key = (letter: string) => fireEvent.keyDown(window, { key: letter, ctrlKey: true, shiftKey: true });

beforeEach(() => {
  localStorage.clear();
  useNavigationStore.setState({ activeView: "bots", drawerOpen: false, settingsOpen: false, panelCollapsed: false });
  useBotsStore.setState({ bots: [], selectedId: "b1" });
  useBotInspectorStore.setState({ workspaceWidth: 1000, preferredWidth: 328, pinned: false, drawer: false });
});

afterEach(cleanup);

describe("work panel shortcuts", () => {
  it("toggles the docked panel only with a bot selected and the app drawer closed", () => {
    renderHook(() => useFrameShortcuts(true));
    key("E");
    expect(useBotInspectorStore.getState().pinned).toBe(true);
    key("E");
    expect(useBotInspectorStore.getState().pinned).toBe(false);
    useNavigationStore.setState({ drawerOpen: true });
    key("E");
    useNavigationStore.setState({ drawerOpen: false });
    useBotsStore.setState({ selectedId: null });
    key("E");
    expect(useBotInspectorStore.getState().pinned).toBe(false);
  });

  it("the sidebar key closes an open sheet before it toggles the side panel", () => {
    useBotInspectorStore.setState({ workspaceWidth: 700, drawer: true });
    renderHook(() => useFrameShortcuts(true));
    key("B");
    expect(useBotInspectorStore.getState().drawer).toBe(false);
    expect(useNavigationStore.getState().panelCollapsed).toBe(true);
  });
});
