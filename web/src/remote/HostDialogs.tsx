// The host dialogs: adding a host in two steps (its names, then the setup check), preparing a
// saved host, and changing a host's server directory.
import { useCallback, useState } from "react";
import type { RemoteHost } from "../bindings/commands";
import { clippedChange } from "../lib/characters";
import { buttonClass, Field, FormDialog, inputClass, primaryButtonClass } from "../workspace/dialogs/dialog-frame";
import { useHostsStore } from "./hosts-store";
import { remoteCopy as c } from "./remote-copy";
import { SetupCheck } from "./SetupCheck";

/** Counted in characters (code points), as the host record counts its label. */
const NAME_LIMIT = 80;
const ALIAS_LIMIT = 253;
const DIRECTORY_LIMIT = 4096;

export function AddHostDialog({ onClose }: { onClose: () => void }) {
  const [step, setStep] = useState<1 | 2>(1);
  const [name, setName] = useState("");
  const [alias, setAlias] = useState("");
  const [directory, setDirectory] = useState("");
  const [busy, setBusy] = useState(false);
  const onBusy = useCallback((value: boolean) => setBusy(value), []);
  const close = () => {
    setStep(1);
    onClose();
  };
  const finish = async () => {
    await useHostsStore.getState().addHost(name.trim(), alias.trim(), true, directory.trim());
    setName("");
    setAlias("");
    setDirectory("");
    close();
  };
  const canContinue = name.trim() !== "" && alias.trim() !== "";
  return (
    <FormDialog
      title={step === 1 ? c.addHost : c.prepareHost}
      description={
        <>
          <span className="block text-meta">{c.step(step)}</span>
          {step === 1 ? c.addDescription : c.prepareDescription(alias.trim())}
        </>
      }
      onClose={busy ? undefined : close}
    >
      {step === 1 ? (
        <form
          className="flex flex-col gap-3"
          onSubmit={(event) => {
            event.preventDefault();
            if (canContinue) setStep(2);
          }}
        >
          <Field id="host-name" label={c.displayName}>
            <input id="host-name" required placeholder="Gaming PC" value={name}
              onChange={clippedChange(NAME_LIMIT, setName)} className={inputClass} />
          </Field>
          <Field id="host-alias" label={c.sshAlias}>
            <input id="host-alias" required placeholder="gaming-pc" spellCheck={false}
              autoCapitalize="off" autoCorrect="off" value={alias} onChange={clippedChange(ALIAS_LIMIT, setAlias)}
              className={inputClass} />
          </Field>
          <Field id="host-directory" label={c.serverDirectory} hint={c.serverDirectoryNote}>
            <input id="host-directory" placeholder="/opt/vesk" spellCheck={false}
              value={directory} onChange={clippedChange(DIRECTORY_LIMIT, setDirectory)} className={inputClass} />
          </Field>
          <div className="flex justify-end gap-2">
            <button type="button" className={buttonClass} onClick={close}>{c.cancel}</button>
            <button type="submit" className={primaryButtonClass} disabled={!canContinue}>{c.continue}</button>
          </div>
        </form>
      ) : (
        <SetupCheck alias={alias.trim()} onBack={() => setStep(1)} finishLabel={c.addHost} onFinish={finish} onBusy={onBusy} />
      )}
    </FormDialog>
  );
}

export function PrepareHostDialog({ host, onClose }: { host: RemoteHost; onClose: () => void }) {
  const [busy, setBusy] = useState(false);
  const onBusy = useCallback((value: boolean) => setBusy(value), []);
  const finish = async () => {
    useHostsStore.getState().markReachable(host.id);
    onClose();
  };
  return (
    <FormDialog title={c.prepareHost} description={c.prepareDescription(host.alias)} onClose={busy ? undefined : onClose}>
      <SetupCheck alias={host.alias} finishLabel={c.done} onFinish={finish} onBusy={onBusy} />
    </FormDialog>
  );
}

export function ServerDirectoryDialog({ host, onClose }: { host: RemoteHost; onClose: () => void }) {
  const [text, setText] = useState(host.serverDirectory ?? "");
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const save = async () => {
    setSaving(true);
    setError(null);
    try {
      await useHostsStore.getState().setServerDirectory(host.id, text.trim());
      onClose();
    } catch (failure) {
      setError((failure as Error).message);
      setSaving(false);
    }
  };
  return (
    <FormDialog title={c.editServerDirectory} description={host.label} onClose={saving ? undefined : onClose}>
      <form
        className="flex flex-col gap-3"
        onSubmit={(event) => {
          event.preventDefault();
          void save();
        }}
      >
        <Field id="server-directory" label={c.serverDirectory} error={error}>
          <input id="server-directory" placeholder="/opt/vesk" spellCheck={false} value={text}
            onChange={clippedChange(DIRECTORY_LIMIT, setText)} className={inputClass} />
        </Field>
        <div className="flex justify-end gap-2">
          <button type="button" className={buttonClass} disabled={saving} onClick={onClose}>{c.cancel}</button>
          <button type="submit" className={primaryButtonClass} disabled={saving}>{c.saveDirectory}</button>
        </div>
      </form>
    </FormDialog>
  );
}
