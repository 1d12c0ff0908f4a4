import { useEffect } from "react";
import { toast } from "sonner";
import { useChatGptAccountStore } from "../bots/catalog/chatgpt-account-store";
import { startConversationEvents } from "../bots/conversation/conversation-events";
import { useBrowserWiring } from "../browser/use-browser-wiring";
import type { UnlistenFn } from "../ipc/bridge";
import { errorMessage } from "../ipc/error-message";
import { appEvents } from "../ipc/events";
import { uiCopy } from "../lib/ui-copy";
import { useAgentCatalogStore } from "../stores/agent-catalog-store";
import { useConfigStore } from "../stores/config-store";
import { useTerminalStore } from "../stores/terminal-store";
import { useTerminalWiring } from "../terminal/use-terminal-wiring";
import { runUpdateNotice } from "../updates/update-notice";
import { useHostsStore } from "../remote/hosts-store";
import { useUpdateStore } from "../updates/update-store";
import { useWorkspaceStore } from "../stores/workspace-store";
import { startTeamStore } from "../team/team-store";
import { useWorkspaceWiring } from "../workspace/use-workspace-wiring";
import { Frame } from "./Frame";
import { HubCheck } from "./HubCheck";

/** Runs the stores' start-up loads at once; any rejection shows one toast. */
async function loadStores(): Promise<void> {
  const results = await Promise.allSettled([
    useConfigStore.getState().load(),
    useWorkspaceStore.getState().load(),
    useTerminalStore.getState().load(),
    useAgentCatalogStore.getState().load(),
    useUpdateStore.getState().load(),
    useChatGptAccountStore.getState().load(),
  ]);
  // Hosts with projects connect at start, in the background; their status says how it went.
  void useHostsStore.getState().connectInUse().catch(() => {});
  const failed = results.find((r): r is PromiseRejectedResult => r.status === "rejected");
  if (failed) toast.error(uiCopy.errors.loadRepositories, { description: errorMessage(failed.reason) });
}

/** Subscribes for the life of the root; each unlisten waits for its subscription to resolve. */
function useSubscriptions() {
  useEffect(() => {
    const subscriptions: Promise<UnlistenFn>[] = [
      appEvents.configChanged.listen((event) => useConfigStore.getState().applyChanged(event.payload)),
      appEvents.updateStatusChanged.listen((event) => {
        runUpdateNotice(event.payload.status);
        useUpdateStore.getState().apply(event.payload.status);
      }),
      appEvents.chatGptAuthChanged.listen((event) => useChatGptAccountStore.getState().apply(event.payload.status)),
    ];
    return () => {
      for (const subscription of subscriptions) subscription.then((unlisten) => unlisten()).catch(() => {});
    };
  }, []);
}

function ConfigErrorScreen({ message }: { message: string }) {
  const load = useConfigStore((s) => s.load);
  return (
    <div className="flex h-full flex-col items-center justify-center gap-3 p-6 text-center">
      <h1 className="text-base font-medium">{uiCopy.configLoadError.title}</h1>
      <p className="max-w-lg text-xs text-muted-foreground" data-selectable>{message}</p>
      <button type="button" onClick={() => void load()} className="rounded-md border border-input px-3 py-1.5 text-sm hover:bg-accent">
        {uiCopy.configLoadError.retry}
      </button>
    </div>
  );
}

export function App() {
  const snapshot = useConfigStore((s) => s.snapshot);
  const loadError = useConfigStore((s) => s.loadError);
  useEffect(() => {
    startTeamStore();
    void loadStores();
  }, []);
  useEffect(() => {
    const stop = startConversationEvents();
    return stop;
  }, []);
  useSubscriptions();
  useTerminalWiring();
  useWorkspaceWiring();
  useBrowserWiring();
  if (!snapshot) return loadError === null ? null : <ConfigErrorScreen message={loadError} />;
  return (
    <>
      <Frame />
      <HubCheck />
    </>
  );
}
