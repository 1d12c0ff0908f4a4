// The Usage dialog of a bot's details: engine, model and team label, saved together, and the
// bot-wide approval mode, saved on its own.
import { useEffect, useState } from "react";
import { toast } from "sonner";
import { errorMessage } from "../../ipc/error-message";
import { buttonClass, inputClass, primaryButtonClass } from "../../workspace/dialogs/dialog-frame";
import { BotDialog } from "../shared/bot-dialogs";
import { botsApi, type ApprovalMode, type BotDetail } from "../shared/bots-api";
import { detailsCopy as c } from "../shared/bots-copy";
import { useBotsStore } from "../page/bots-store";
import { EnginePicker, ModelPicker, useModelCatalog } from "../page/EnginePicker";
import { TEAM_MAX } from "../page/wizard-rules";
import { clippedChange } from "../../lib/characters";



function ApprovalBlock({ bot }: { bot: string }) {
  const [mode, setMode] = useState<ApprovalMode | null>(null);
  const [saving, setSaving] = useState(false);
  useEffect(() => {
    let current = true;
    botsApi
      .approvalMode(bot)
      .then((loaded) => current && setMode(loaded))
      .catch((failure) => current && toast.error(c.approvalLoadFailed, { description: errorMessage(failure) }));
    return () => {
      current = false;
    };
  }, [bot]);
  const choose = async (next: ApprovalMode) => {
    if (next === mode) return;
    setSaving(true);
    try {
      await botsApi.setApprovalMode(bot, next);
      setMode(next);
    } catch (failure) {
      toast.error(c.approvalSaveFailed, { description: errorMessage(failure) });
    } finally {
      setSaving(false);
    }
  };
  return (
    <fieldset className="flex flex-col gap-1">
      <legend className="font-medium">{c.actions}</legend>
      <p className="text-meta text-muted-foreground">{c.actionsHint}</p>
      <div className="flex gap-2">
        {(["ask", "autonomous"] as const).map((value) => (
          <button
            key={value}
            type="button"
            aria-pressed={mode === value}
            disabled={mode === null || saving}
            onClick={() => void choose(value)}
            className={`${buttonClass} ${mode === value ? "bg-accent" : ""}`}
          >
            {value === "ask" ? c.ask : c.autonomous}
          </button>
        ))}
      </div>
    </fieldset>
  );
}

export function UsageDialog({ detail, onSaved, onClose, returnFocus }: { detail: BotDetail; onSaved(d: BotDetail): void; onClose(): void; returnFocus(): HTMLElement | null }) {
  const [provider, setProvider] = useState(detail.provider);
  const [model, setModel] = useState(detail.model ?? "");
  const [team, setTeam] = useState(detail.team ?? "");
  const [saving, setSaving] = useState(false);
  const { catalog, refresh } = useModelCatalog(provider);
  const changedProvider = provider !== detail.provider;
  const save = async () => {
    setSaving(true);
    try {
      const saved = await useBotsStore
        .getState()
        .updateSetup(detail.id, { provider, model: model.trim() === "" ? null : model.trim(), team: team.trim() === "" ? null : team.trim() });
      onSaved(saved);
      onClose();
    } catch (failure) {
      toast.error(c.setupFailed, { description: errorMessage(failure) });
    } finally {
      setSaving(false);
    }
  };
  return (
    <BotDialog title={c.usage} description={c.usageHint} onClose={onClose} returnFocus={returnFocus}>
      <EnginePicker
        provider={provider}
        disabled={saving}
        onChange={(next) => {
          setProvider(next);
          setModel("");
        }}
      />
      <ModelPicker provider={provider} model={model} disabled={saving} onChange={setModel} catalog={catalog} onRefresh={() => void refresh()} />
      {provider === "chatgpt" && <p className="text-meta text-muted-foreground">{c.chatGptNote}</p>}
      {changedProvider && (
        <p id="usage-provider-note" className="text-meta text-muted-foreground">
          {c.providerChangeNote}
        </p>
      )}
      <label className="flex flex-col gap-1">
        <span className="font-medium">{c.team}</span>
        <input value={team} placeholder={c.teamPlaceholder} disabled={saving} onChange={clippedChange(TEAM_MAX, setTeam)} className={inputClass} />
      </label>
      <ApprovalBlock bot={detail.id} />
      <p title={detail.folder} className="truncate text-meta text-muted-foreground">
        {c.folder(detail.folder)}
      </p>
      <div className="flex justify-end gap-2">
        <button type="button" className={buttonClass} disabled={saving} onClick={onClose}>
          {c.cancel}
        </button>
        <button
          type="button"
          className={primaryButtonClass}
          disabled={saving}
          aria-describedby={changedProvider ? "usage-provider-note" : undefined}
          onClick={() => void save()}
        >
          {c.save}
        </button>
      </div>
    </BotDialog>
  );
}
