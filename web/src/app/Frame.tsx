import * as Dialog from "@radix-ui/react-dialog";
import { lazy, Suspense, useEffect, useRef } from "react";
import { AppToaster } from "./AppToaster";
import { BotsNavPanel } from "../bots/page/BotsNavPanel";
import { BotsPage } from "../bots/page/BotsPage";
import { BotWizard } from "../bots/page/BotWizard";
import { escapeForField } from "../lib/field-escape";
import { uiCopy } from "../lib/ui-copy";
import { useDialogStore } from "../stores/dialog-store";
import { useNavigationStore, type NavView } from "../stores/navigation-store";
import { NewNoteDialog } from "../team/NewNoteForm";
import { CloseTerminalDialog } from "../terminal/CloseTerminalDialog";
import { QuitDialog } from "../terminal/QuitDialog";
import { WorkspaceDialogs } from "../workspace/dialogs/WorkspaceDialogs";
import { ProjectsPanel } from "../workspace/ProjectsPanel";
import { WorkspacePage } from "../workspace/WorkspacePage";
import { NavRail } from "./NavRail";
import { StatusBar } from "./StatusBar";
import { useFrameShortcuts } from "./use-frame-shortcuts";
import { useMedia, WIDE_LAYOUT } from "./use-media";

const loadSettingsDialog = () => import("../settings/SettingsDialog");
const SettingsDialog = lazy(loadSettingsDialog);
const loadCloseFileDialog = () => import("../editor/CloseFileDialog");
const CloseFileDialog = lazy(loadCloseFileDialog);
const loadDiscardDialog = () => import("../changes/DiscardDialog");
const DiscardDialog = lazy(loadDiscardDialog);
// The Remote area is loaded the first time it is shown.
const RemotePanel = lazy(() => import("../remote/RemotePanel").then((m) => ({ default: m.RemotePanel })));
const RemoteHostWorkspace = lazy(() => import("../remote/RemoteHostWorkspace").then((m) => ({ default: m.RemoteHostWorkspace })));
const BACKGROUND_LOAD_FALLBACK_MS = 1500;

const PANEL_TITLES: Record<NavView, string> = {
  projects: uiCopy.navigation.projects,
  bots: uiCopy.navigation.bots,
  remote: uiCopy.navigation.remote,
};

/** The side panel of the active entry; each area brings its own panel. */
function SidePanel({ view }: { view: NavView }) {
  if (view === "projects") {
    return (
      <section aria-label={PANEL_TITLES[view]} className="h-full">
        <ProjectsPanel />
      </section>
    );
  }
  if (view === "bots") {
    return (
      <section aria-label={PANEL_TITLES[view]} className="h-full">
        <BotsNavPanel />
      </section>
    );
  }
  return (
    <section aria-label={PANEL_TITLES[view]} className="h-full">
      <Suspense fallback={null}>
        <RemotePanel />
      </Suspense>
    </section>
  );
}

function useBackgroundDialogLoad() {
  useEffect(() => {
    const load = () => {
      for (const module of [loadSettingsDialog, loadCloseFileDialog, loadDiscardDialog]) void module().catch(() => {});
    };
    if ("requestIdleCallback" in window) {
      const id = window.requestIdleCallback(load);
      return () => window.cancelIdleCallback(id);
    }
    const timer = setTimeout(load, BACKGROUND_LOAD_FALLBACK_MS);
    return () => clearTimeout(timer);
  }, []);
}

export function Frame() {
  const wide = useMedia(WIDE_LAYOUT);
  const activeView = useNavigationStore((s) => s.activeView);
  const panelCollapsed = useNavigationStore((s) => s.panelCollapsed);
  const drawerOpen = useNavigationStore((s) => s.drawerOpen);
  const setDrawerOpen = useNavigationStore((s) => s.setDrawerOpen);
  const settingsOpen = useNavigationStore((s) => s.settingsOpen);
  const settingsSection = useNavigationStore((s) => s.settingsSection);
  const discardOpen = useDialogStore((s) => s.discardTarget !== null);
  const drawerRef = useRef<HTMLDivElement>(null);
  const closeFileOpen = useDialogStore((s) => s.closeFileTarget !== null);
  useFrameShortcuts(wide);
  useBackgroundDialogLoad();

  const panelVisible = wide ? !panelCollapsed : drawerOpen;
  return (
    <div className="flex h-full w-full">
      <div className={wide ? "contents" : "contents max-[580px]:hidden"}>
        <NavRail wide={wide} panelVisible={panelVisible} />
      </div>
      {wide && !panelCollapsed && (
        <div className="h-full w-[214px] shrink-0 border-r border-sidebar-border min-[1120px]:w-[256px]">
          <SidePanel view={activeView} />
        </div>
      )}
      <div className="flex min-w-0 flex-1 flex-col">
        <main className="min-h-0 flex-1">
          <WorkspacePage />
          {activeView === "bots" && <BotsPage />}
          {activeView === "remote" && (
            <Suspense fallback={null}>
              <RemoteHostWorkspace />
            </Suspense>
          )}
        </main>
        <StatusBar />
      </div>
      {!wide && (
        <Dialog.Root open={drawerOpen} onOpenChange={setDrawerOpen}>
          <Dialog.Portal>
            <Dialog.Overlay className="fixed inset-0 z-40 bg-black/50" />
            <Dialog.Content
              ref={drawerRef}
              aria-describedby={undefined}
              // The bots' thread search answers Escape itself: it closes the search, not the drawer.
              onEscapeKeyDown={(event) => escapeForField(event) && event.preventDefault()}
              onOpenAutoFocus={(event) => {
                // The panel's current row (the selected worktree, bot or host) comes before the
                // rail's active entry, which is marked current too.
                const drawer = drawerRef.current;
                const current =
                  drawer?.querySelector<HTMLElement>("[data-drawer-panel] [aria-current]") ?? drawer?.querySelector<HTMLElement>("[aria-current]");
                if (current) {
                  event.preventDefault();
                  current.focus();
                }
              }}
              className="fixed inset-y-0 left-0 z-50 flex w-[300px] border-r bg-sidebar"
            >
              {/* Named after what it holds, as the docked side panel is. */}
              <Dialog.Title className="sr-only">{PANEL_TITLES[activeView]}</Dialog.Title>
              <NavRail wide={false} panelVisible />
              {/* Each panel closes the drawer itself when a row is chosen. */}
              <div data-drawer-panel className="min-w-0 flex-1">
                <SidePanel view={activeView} />
              </div>
            </Dialog.Content>
          </Dialog.Portal>
        </Dialog.Root>
      )}
      {settingsOpen && (
        <Suspense fallback={null}>
          <SettingsDialog key={settingsSection ?? ""} target={settingsSection} />
        </Suspense>
      )}
      <CloseTerminalDialog />
      <NewNoteDialog />
      <BotWizard />
      <QuitDialog />
      <WorkspaceDialogs />
      {closeFileOpen && (
        <Suspense fallback={null}>
          <CloseFileDialog />
        </Suspense>
      )}
      {discardOpen && (
        <Suspense fallback={null}>
          <DiscardDialog />
        </Suspense>
      )}
      <AppToaster />
    </div>
  );
}
