// @vitest-environment jsdom
// On the bots page the files-panel shortcut toggles the work panel of a selected bot or channel,
// and is swallowed either way.
import { cleanup, renderHook } from "@testing-library/react";
import { afterEach, expect, it, vi } from "vitest";
import { useBotInspectorStore } from "../bots/page/bot-inspector-store";
import { useBotsStore } from "../bots/page/bots-store";
import { useNavigationStore } from "../stores/navigation-store";
import { useFrameShortcuts } from "./use-frame-shortcuts";

afterEach(cleanup);

it.each([
  { name: "a bot", selection: { selectedId: "b1", selectedChannelId: null }, toggles: 1 },
  { name: "a channel", selection: { selectedId: null, selectedChannelId: "c1" }, toggles: 1 },
  { name: "nothing", selection: { selectedId: null, selectedChannelId: null }, toggles: 0 },
  { name: "the drawer open and a bot", selection: { selectedId: "b1", selectedChannelId: null }, toggles: 0, drawerOpen: true },
])("Ctrl+Shift+E with $name selected toggles the work panel $toggles time(s)", ({ selection, toggles, drawerOpen = false }) => {
  const toggle = vi.fn();
  useBotInspectorStore.setState({ toggle });
  useBotsStore.setState(selection);
  useNavigationStore.setState({ activeView: "bots", settingsOpen: false, drawerOpen });
  renderHook(() => useFrameShortcuts(true));
  const event = new KeyboardEvent("keydown", { key: "E", code: "KeyE", ctrlKey: true, shiftKey: true, bubbles: true, cancelable: true });
  window.dispatchEvent(event);
  expect(toggle).toHaveBeenCalledTimes(toggles);
  expect(event.defaultPrevented).toBe(true);
});
