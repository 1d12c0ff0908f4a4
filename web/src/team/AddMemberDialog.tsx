// The dialog that adds an agent (or a bot) to the selected worktree's team.
import * as Switch from "@radix-ui/react-switch";
import { useEffect, useState, type FormEvent } from "react";
import { addableBots, useBotsStore } from "../bots/page/bots-store";
import type { HarnessId } from "../ipc/types";
import { useAgentCatalogStore } from "../stores/agent-catalog-store";
import { useWorkspaceStore } from "../stores/workspace-store";
import { buttonClass, FormDialog, inputClass, primaryButtonClass } from "../workspace/dialogs/dialog-frame";
import { StatusSetupNote, useStatusNeedsSetup } from "./StatusSetupHint";
import { teamCopy } from "./team-copy";
import { useTeamStore } from "./team-store";

const a = teamCopy.add;

function Toggle({ label, checked, disabled, onChange }: { label: string; checked: boolean; disabled?: boolean; onChange?: (v: boolean) => void }) {
  return (
    <label className="flex items-center justify-between gap-2">
      <span>{label}</span>
      <Switch.Root
        checked={checked}
        disabled={disabled}
        onCheckedChange={onChange}
        className="relative h-5 w-9 rounded-full bg-input data-[state=checked]:bg-agent disabled:opacity-50"
      >
        <Switch.Thumb className="block size-4 translate-x-0.5 rounded-full bg-foreground transition-transform data-[state=checked]:translate-x-[18px]" />
      </Switch.Root>
    </label>
  );
}

export function AddMemberDialog() {
  const open = useTeamStore((s) => s.addOpen);
  const setAddOpen = useTeamStore((s) => s.setAddOpen);
  const presets = useAgentCatalogStore((s) => s.presets);
  const [kind, setKind] = useState<"agent" | "bot">("agent");
  const [role, setRole] = useState("");
  const [harness, setHarness] = useState<HarnessId | null>(null);
  const [orchestrator, setOrchestrator] = useState(false);
  const [botId, setBotId] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const allBots = useBotsStore((s) => s.bots);
  const members = useTeamStore((s) => s.members);
  const worktree = useWorkspaceStore((s) => s.selectedWorktreePath);
  // The list is read again on each opening: a bot made from a shell since shows up.
  useEffect(() => {
    if (open) void useBotsStore.getState().load().catch(() => {});
  }, [open]);
  const agents = presets.filter((p) => p.harness !== null);
  const chosen = harness ?? agents[0]?.harness ?? null;
  const needsSetup = useStatusNeedsSetup(chosen);
  if (!open) return null;
  const bots = addableBots(allBots ?? [], members, worktree);
  const bot = bots.find((b) => b.id === botId) ?? bots[0] ?? null;
  const disabled = busy || (kind === "bot" ? bot === null : role.trim() === "");

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (disabled) return;
    if (kind === "bot") {
      if (bot === null) return;
      setBusy(true);
      const added = await useTeamStore
        .getState()
        .addMember({ kind: "bot", botId: bot.id, role: bot.name })
        .finally(() => setBusy(false));
      if (added) setBotId(null);
      return;
    }
    if (chosen === null) return;
    setBusy(true);
    const added = await useTeamStore
      .getState()
      .addMember({ kind: "agent", role: role.trim(), harness: chosen, parentId: null, orchestrator })
      .finally(() => setBusy(false));
    if (added) {
      setRole("");
      setOrchestrator(false);
    }
  };

  return (
    <FormDialog title={a.title} description={a.description} onClose={() => setAddOpen(false)}>
      <form onSubmit={(event) => void submit(event)} className="flex flex-col gap-3">
        <label className="flex flex-col gap-1">
          <span>{a.member}</span>
          <select aria-label={a.member} value={kind} onChange={(e) => setKind(e.target.value as "agent" | "bot")} className={inputClass}>
            <option value="agent">{a.agent}</option>
            <option value="bot">{a.bot}</option>
          </select>
        </label>
        {kind === "agent" ? (
          <>
            <label className="flex flex-col gap-1">
              <span>{a.role}</span>
              <input autoFocus value={role} placeholder={a.rolePlaceholder} onChange={(e) => setRole(e.target.value)} className={inputClass} />
            </label>
            {agents.length === 0 ? (
              <p className="text-muted-foreground">{a.loadingAgents}</p>
            ) : (
              <label className="flex flex-col gap-1">
                <span>{a.agentSelect}</span>
                <select aria-label={a.agentSelect} value={chosen ?? ""} onChange={(e) => setHarness(e.target.value as HarnessId)} className={inputClass}>
                  {agents.map((p) => (
                    <option key={p.id} value={p.harness ?? ""}>
                      {p.label}
                    </option>
                  ))}
                </select>
              </label>
            )}
            <Toggle label={a.orchestrator} checked={orchestrator} onChange={setOrchestrator} />
            {chosen !== null && needsSetup && <StatusSetupNote harness={chosen} onOpen={() => setAddOpen(false)} />}
          </>
        ) : (
          <>
            {bot === null ? (
              <p className="text-muted-foreground">{a.noBot}</p>
            ) : (
              <label className="flex flex-col gap-1">
                <span>{a.bot}</span>
                <select aria-label={a.bot} value={bot.id} onChange={(e) => setBotId(e.target.value)} className={inputClass}>
                  {bots.map((b) => (
                    <option key={b.id} value={b.id}>
                      {b.name}
                    </option>
                  ))}
                </select>
              </label>
            )}
            <Toggle label={a.orchestrator} checked disabled />
          </>
        )}
        <div className="flex justify-end gap-2">
          <button type="button" onClick={() => setAddOpen(false)} className={buttonClass}>
            {a.cancel}
          </button>
          <button type="submit" disabled={disabled} className={primaryButtonClass}>
            {a.submit}
          </button>
        </div>
      </form>
    </FormDialog>
  );
}
