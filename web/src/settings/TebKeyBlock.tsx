// The Teb key in the settings: whether a key is saved (read once when the section opens), a
// password field to save one, the test against the service and removing the key. The key is
// never read back; one action runs at a time.
import { useEffect, useState } from "react";
import { toast } from "sonner";
import type { TebStatus, TebTest } from "../bindings/commands";
import { errorMessage } from "../ipc/error-message";
import { commands, unwrapResult } from "../ipc/ipc-result";
import { botsSettingsCopy as b } from "./bots-copy";
import { canSaveTebKey, tebTestText } from "./teb-key";
import { SETTINGS_TOASTER } from "./TerminalSection";

const buttonClass = "h-8 rounded-md border border-input px-3 text-ui hover:bg-accent disabled:opacity-50";

export function TebKeyBlock() {
  const [configured, setConfigured] = useState(false);
  const [field, setField] = useState("");
  const [busy, setBusy] = useState(false);
  const [test, setTest] = useState<TebTest | null>(null);

  useEffect(() => {
    let live = true;
    // A failure leaves the state unknown, shown as no key.
    unwrapResult(commands.botsTebStatus()).then(
      (status) => live && setConfigured(status.configured),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);

  const run = async <T,>(action: () => Promise<T>, failed: string, done: (value: T) => void) => {
    setBusy(true);
    try {
      done(await action());
    } catch (failure) {
      toast.error(failed, { description: errorMessage(failure), toasterId: SETTINGS_TOASTER });
    } finally {
      setBusy(false);
    }
  };
  const save = () =>
    run(() => unwrapResult(commands.botsTebSaveKey(field)), b.tebSaveFailed, (status: TebStatus) => {
      setConfigured(status.configured);
      setField("");
      setTest(null);
    });
  const runTest = () => run(() => unwrapResult(commands.botsTebTest()), b.tebTestFailed, setTest);
  const remove = () =>
    run(() => unwrapResult(commands.botsTebClearKey()), b.tebRemoveFailed, (status: TebStatus) => {
      setConfigured(status.configured);
      setTest(null);
    });

  return (
    <div className="border-b border-hairline py-3 last:border-b-0">
      <label htmlFor="bots-teb-key" className="text-ui font-medium">{b.tebKey}</label>
      <p className="mt-0.5 text-meta text-muted-foreground">{configured ? b.tebKeySaved : b.tebNoKey}</p>
      <div className="mt-2 flex flex-wrap items-center gap-2">
        <input id="bots-teb-key" type="password" autoComplete="off" placeholder={b.tebKeyPlaceholder} value={field}
          onChange={(event) => setField(event.target.value)}
          className="h-8 min-w-56 flex-1 rounded-md border border-input bg-transparent px-2 text-ui outline-none focus-visible:ring-1 focus-visible:ring-ring" />
        <button type="button" className={buttonClass} disabled={!canSaveTebKey(field, busy)} onClick={() => void save()}>{b.tebSave}</button>
        <button type="button" className={buttonClass} disabled={!configured || busy} onClick={() => void runTest()}>{b.tebTest}</button>
        <button type="button" className={buttonClass} disabled={!configured || busy} onClick={() => void remove()}>{b.tebRemove}</button>
      </div>
      {test && <p className="mt-2 text-meta text-muted-foreground" role="status">{tebTestText(test)}</p>}
    </div>
  );
}
