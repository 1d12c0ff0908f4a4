// The host setup check both host dialogs show: it checks SSH and the tools on the host, offers to
// install what is missing (in a temporary SSH terminal when the host asks for its sudo password)
// or the command an administrator runs, and finishes once git is ready.
import { Check, Loader2 } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import type { HostSetupPackage, HostSetupReport } from "../bindings/commands";
import { buttonClass, primaryButtonClass } from "../workspace/dialogs/dialog-frame";
import { remoteCall, remoteCommands } from "./remote-api";
import { remoteCopy as c, REQUIREMENT_LABELS } from "./remote-copy";
import { disposeShell, enterShellFromPanel, focusConnectedShell, installerKey, openShell, useShellStatusStore } from "./remote-shells";
import { canInstall, isReady, MANAGER_LABELS, manualCommand, toolsToInstall } from "./setup-rules";

type Failure = "closed" | "failed" | null;

type Props = {
  alias: string;
  onBack?: () => void;
  finishLabel: string;
  /** Runs the finish; the check shows "Saving…" meanwhile. */
  onFinish: () => Promise<void>;
  /** Whether an install or the finish runs, while which the dialog cannot be closed. */
  onBusy: (busy: boolean) => void;
};

export function SetupCheck({ alias, onBack, finishLabel, onFinish, onBusy }: Props) {
  const [report, setReport] = useState<HostSetupReport | null>(null);
  const [checking, setChecking] = useState(false);
  const [installing, setInstalling] = useState(false);
  const [saving, setSaving] = useState(false);
  const [checkError, setCheckError] = useState<string | null>(null);
  const [failure, setFailure] = useState<Failure>(null);
  const [installer, setInstaller] = useState<HostSetupPackage[] | null>(null);
  const [copied, setCopied] = useState<"copied" | "unavailable" | null>(null);
  const region = useRef<HTMLDivElement>(null);
  const closedByUser = useRef(false);
  const endInstaller = useRef<(() => Promise<void>) | null>(null);
  const alive = useRef(true);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);
  useEffect(() => {
    onBusy(installing || saving);
  }, [installing, saving, onBusy]);

  const check = async (): Promise<HostSetupReport | null> => {
    setChecking(true);
    setCheckError(null);
    try {
      const next = await remoteCall(remoteCommands.setupCheck(alias));
      if (alive.current) setReport(next);
      return next;
    } catch (error) {
      if (alive.current) setCheckError((error as Error).message);
      return null;
    } finally {
      if (alive.current) setChecking(false);
    }
  };

  useEffect(() => {
    void check();
    // The check runs once per alias; the dialogs give a new alias a new component.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [alias]);

  // The sudo installer: open it in its region, wait for it to end or be closed, then check again.
  useEffect(() => {
    if (!installer || !region.current) return;
    const key = installerKey(alias);
    const container = region.current;
    let finished = false;
    const finish = async () => {
      if (finished) return;
      finished = true;
      endInstaller.current = null;
      unsubscribe();
      await disposeShell(key);
      if (!alive.current) return;
      setInstaller(null);
      if (closedByUser.current) {
        setFailure("closed");
        setInstalling(false);
        return;
      }
      const next = await check();
      if (!alive.current) return;
      setFailure(next && !isReady(next) ? "failed" : null);
      setInstalling(false);
    };
    endInstaller.current = finish;
    const unsubscribe = useShellStatusStore.subscribe((state) => {
      const phase = state.shells[key]?.phase;
      if (phase === "ended" || phase === "failed") void finish();
    });
    // The keyboard goes into the installer once it is open, for the host's sudo prompt.
    void openShell(key, { kind: "installer", alias, packages: installer }, container).then((opened) => {
      if (!opened) void finish();
      else if (!finished) focusConnectedShell(key);
    });
    return () => {
      if (!finished) {
        finished = true;
        endInstaller.current = null;
        unsubscribe();
        void disposeShell(key);
      }
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [installer, alias]);

  const install = async () => {
    if (!report) return;
    const tools = toolsToInstall(report);
    setFailure(null);
    setInstalling(true);
    if (report.privilege === "sudoPrompt") {
      closedByUser.current = false;
      setInstaller(tools);
      return;
    }
    try {
      const next = await remoteCall(remoteCommands.setupInstall(alias, tools));
      if (!alive.current) return;
      setReport(next);
      if (next.result === "installFailed") setFailure("failed");
    } catch (error) {
      if (alive.current) {
        setCheckError((error as Error).message);
        setFailure("failed");
      }
    } finally {
      if (alive.current) setInstalling(false);
    }
  };

  const finishSetup = async () => {
    setSaving(true);
    try {
      await onFinish();
    } catch (error) {
      if (alive.current) setCheckError((error as Error).message);
    } finally {
      if (alive.current) setSaving(false);
    }
  };

  const copyCommand = async (command: string) => {
    try {
      if (!navigator.clipboard) throw new Error("no clipboard");
      await navigator.clipboard.writeText(command);
      setCopied("copied");
    } catch {
      setCopied("unavailable");
    }
  };

  const busy = checking || installing;
  const failedStep = failure !== null || report?.result === "installFailed";
  const ready = report !== null && isReady(report) && !failedStep && checkError === null;
  const tools = report ? toolsToInstall(report) : [];
  const installable = report !== null && canInstall(report);
  const statusText = installing
    ? c.installing
    : checking
      ? c.checking
      : ready
        ? c.ready
        : report
          ? c.incomplete
          : c.couldNotCheck;

  return (
    <div className="flex flex-col gap-3">
      <p role="status" className="flex items-center gap-2 text-ui">
        {busy ? <Loader2 size={14} className="animate-spin" aria-hidden /> : ready ? <Check size={14} aria-hidden /> : null}
        {statusText}
      </p>
      {checkError && <p role="alert" className="text-meta text-destructive">{checkError}</p>}
      {report && !installer && (
        <dl className="grid grid-cols-[auto_1fr] gap-x-4 gap-y-1 text-ui">
          {report.manager && (
            <>
              <dt className="text-muted-foreground">{c.packageManager}</dt>
              <dd>{MANAGER_LABELS[report.manager]}</dd>
            </>
          )}
          <dt className="text-muted-foreground">{c.git}</dt>
          <dd className={report.git === "ready" ? "text-live" : undefined}>{REQUIREMENT_LABELS[report.git]}</dd>
          <dt className="text-muted-foreground">{c.gh}</dt>
          <dd className={report.gh === "ready" ? "text-live" : undefined}>{REQUIREMENT_LABELS[report.gh]}</dd>
        </dl>
      )}
      {!busy && report && (
        <div className="flex flex-col gap-1.5 text-meta text-muted-foreground">
          {(report.git === "unavailable" || report.gh === "unavailable") && <p>{c.unavailableNote}</p>}
          {failure === "closed" && <p role="alert">{c.installerClosed}</p>}
          {failure !== "closed" && failedStep && <p role="alert">{c.installFailed}</p>}
          {installable && !failedStep && tools.length > 0 && (
            <p>{report.privilege === "sudoPrompt" ? c.sudoNote : c.installNote}</p>
          )}
          {report.manager === "pacman" && failedStep && <p>{c.pacmanNote}</p>}
          {tools.length > 0 && (!installable || failedStep) && (
            report.manager ? (
              <div className="flex flex-col gap-1.5">
                <p>{c.manualNote}</p>
                <code className="rounded-md bg-muted px-2 py-1 font-mono text-foreground" data-selectable>
                  {manualCommand(report.manager, tools)}
                </code>
                <div className="flex items-center gap-2">
                  <button type="button" className={buttonClass} onClick={() => void copyCommand(manualCommand(report.manager!, tools))}>
                    {copied === "copied" ? c.copied : c.copyCommand}
                  </button>
                  {copied === "unavailable" && <span role="alert">{c.clipboardUnavailable}</span>}
                </div>
              </div>
            ) : (
              <p>{c.noManagerNote}</p>
            )
          )}
        </div>
      )}
      {installer && (
        <div role="region" aria-label={c.sudoRegion} tabIndex={0} className="flex flex-col gap-1.5 focus-visible:outline-offset-2"
          onKeyDown={(event) => enterShellFromPanel(installerKey(alias), event)}>
          <p className="text-meta text-muted-foreground">{c.sudoPrompt}</p>
          <div ref={region} className="h-[9rem] overflow-hidden rounded-md border bg-background" onClick={() => focusConnectedShell(installerKey(alias))} />
        </div>
      )}
      <div className="flex justify-end gap-2">
        {installer ? (
          <button type="button" className={buttonClass} onClick={() => {
            closedByUser.current = true;
            void endInstaller.current?.();
          }}>
            {c.closeInstaller}
          </button>
        ) : (
          <>
            {onBack && <button type="button" className={buttonClass} disabled={installing || saving} onClick={onBack}>{c.back}</button>}
            {!ready && <button type="button" className={buttonClass} disabled={busy} onClick={() => void check().then(() => setFailure(null))}>{c.checkAgain}</button>}
            {!ready && installable && tools.length > 0 && (
              <button type="button" className={primaryButtonClass} disabled={busy || checkError !== null} onClick={() => void install()}>
                {report?.privilege === "sudoPrompt" ? c.installSudo : c.installTools}
              </button>
            )}
            {ready && (
              <button type="button" className={primaryButtonClass} disabled={saving} onClick={() => void finishSetup()}>
                {saving ? c.saving : finishLabel}
              </button>
            )}
          </>
        )}
      </div>
    </div>
  );
}
