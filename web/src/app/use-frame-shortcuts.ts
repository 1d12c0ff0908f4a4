import { useEffect } from "react";
import { useBotInspectorStore } from "../bots/page/bot-inspector-store";
import { useBotsStore } from "../bots/page/bots-store";
import { useNavigationStore } from "../stores/navigation-store";
import { closeSelectedMemberTerminal, toggleTeamTerminalFocus } from "../team/team-shortcuts";
import { openShellTerminal } from "../terminal/terminal-actions";
import { openNewWorktreeFromShortcut, toggleFilesPanel } from "../workspace/workspace-shortcuts";
import { isMacPlatform, matchShortcut } from "./shortcuts";

/** The settings page marks its root with this attribute, so Open settings can tell where a key came from. */
export const SETTINGS_PAGE_ATTRIBUTE = "data-settings-page";

/** One key handler on the window, in the capture phase, for the frame's shortcuts. */
export function useFrameShortcuts(wide: boolean) {
  useEffect(() => {
    const mac = isMacPlatform(navigator.userAgent);
    const onKey = (event: KeyboardEvent) => {
      const action = matchShortcut(event, mac);
      if (!action) return;
      const nav = useNavigationStore.getState();
      const swallow = () => {
        event.preventDefault();
        event.stopPropagation();
      };
      if (nav.settingsOpen) {
        swallow();
        const fromSettings = event.target instanceof Element && event.target.closest(`[${SETTINGS_PAGE_ATTRIBUTE}]`);
        if (action === "openSettings" && fromSettings) nav.closeSettings();
        return;
      }
      // Only the shortcuts whose targets exist act; the others reach the page unhandled.
      if (action === "openSettings") {
        swallow();
        nav.openSettings();
      } else if (action === "toggleSidebar") {
        swallow();
        // On the bots page an open work-panel overlay closes first.
        if (nav.activeView === "bots") useBotInspectorStore.getState().closeDrawer();
        nav.togglePanel(wide);
      } else if (nav.activeView === "remote") {
        // In Remote only the two shortcuts above act.
      } else if (action === "newTerminal") {
        swallow();
        void openShellTerminal();
      } else if (action === "newWorktree") {
        swallow();
        openNewWorktreeFromShortcut();
      } else if (action === "toggleTerminalFocus") {
        if (nav.activeView === "projects" && toggleTeamTerminalFocus(event)) swallow();
      } else if (action === "closeTerminal") {
        if (closeSelectedMemberTerminal()) swallow();
      } else if (action === "toggleFilesPanel" && nav.activeView === "projects") {
        swallow();
        toggleFilesPanel();
      } else if (action === "toggleFilesPanel" && nav.activeView === "bots") {
        // Swallowed even when there is no work panel to show: only Close terminal and Toggle
        // terminal focus reach the page when they do not apply.
        swallow();
        const { selectedId, selectedChannelId } = useBotsStore.getState();
        if ((selectedId === null && selectedChannelId === null) || nav.drawerOpen) return;
        useBotInspectorStore.getState().toggle();
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [wide]);
}
