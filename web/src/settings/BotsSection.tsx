// Settings, Bots & accounts: whether bots may use the ChatGPT plan and the ChatGPT sign-in, whether conversations are read
// for facts worth remembering, and whether Teb picks who answers in channels, with Teb's key. Each
// switch saves its sub-object whole, built from the settings on screen.
import type { AppConfig, BotsConfig } from "../ipc/types";
import { useChatGptAccountStore } from "../bots/catalog/chatgpt-account-store";
import { useConfigStore } from "../stores/config-store";
import { ChatGptBlock } from "./ChatGptBlock";
import { Group, SwitchControl } from "./controls";
import { botsSettingsCopy as b } from "./bots-copy";
import { TebKeyBlock } from "./TebKeyBlock";

/** The settings on screen with one of the bots' sub-objects replaced. */
function withBots<K extends keyof BotsConfig>(shown: AppConfig, key: K, value: BotsConfig[K]): AppConfig {
  return { ...shown, bots: { ...shown.bots, [key]: value } };
}

export function BotsSection({ disabled }: { disabled: boolean }) {
  const snapshot = useConfigStore((state) => state.snapshot);
  const chatGpt = useChatGptAccountStore((state) => state.status);
  if (!snapshot || !chatGpt) return null;
  const shown = snapshot.config;
  const save = (config: AppConfig) => useConfigStore.getState().save(config);
  return (
    <div className="space-y-4">
      <p className="text-meta text-muted-foreground">{b.line}</p>
      <div className="rounded-lg border bg-card/40 px-4 py-1">
        <SwitchControl id="bots-chatgpt-enabled" label={b.chatgpt} hint={b.chatgptHint} value={shown.bots.chatgpt.enabled} disabled={disabled}
          onCommit={(enabled) => save(withBots(shown, "chatgpt", { enabled }))} />
      </div>
      <ChatGptBlock status={chatGpt} />
      <div className="rounded-lg border bg-card/40 px-4 py-1">
        <SwitchControl id="bots-memory-capture" label={b.memory} hint={b.memoryHint} value={shown.bots.memory.capture} disabled={disabled}
          onCommit={(capture) => save(withBots(shown, "memory", { capture }))} />
      </div>
      <Group title={b.teb}>
        <p className="pt-1 text-meta text-muted-foreground">{b.tebLine}</p>
        <SwitchControl id="bots-decider-enabled" label={b.decider} hint={b.deciderHint} value={shown.bots.decider.enabled} disabled={disabled}
          onCommit={(enabled) => save(withBots(shown, "decider", { enabled }))} />
        <TebKeyBlock />
      </Group>
    </div>
  );
}
