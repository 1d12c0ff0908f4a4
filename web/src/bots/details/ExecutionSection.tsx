// Where a bot's task commands may run: the execution mode, the isolation check, and the host
// exceptions with the form that adds one after a confirmation.
import { TriangleAlert } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { errorMessage } from "../../ipc/error-message";
import { buttonClass, destructiveButtonClass, inputClass, primaryButtonClass } from "../../workspace/dialogs/dialog-frame";
import { BotConfirm, ConfirmCancel, ErrorLine } from "../shared/bot-dialogs";
import { botsApi, type ExecutionMode, type ExecutionSettings, type HostGrantChange, type RemoteHost } from "../shared/bots-api";
import { botsCopy } from "../shared/bots-copy";
import { eligibleHosts, eligibleTasks, grantedTasks, hostIdentity, hostName, lastSegment, taskUnderAllowedHost } from "./execution-access";

const c = botsCopy.execution;

type Form = { scope: "task" | "host"; taskId: string; hostId: string };
type Confirmation = { kind: "legacy" } | { kind: "grant"; form: Form };
type Loaded = { settings: ExecutionSettings; hosts: RemoteHost[]; hostError: boolean };

/** Reads the settings and the hosts together; a later read supersedes one still in flight. */
function useExecutionRead(bot: string) {
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  const [readError, setReadError] = useState<string | null>(null);
  const [reading, setReading] = useState(false);
  const sequence = useRef(0);
  const read = useCallback(async () => {
    const mine = ++sequence.current;
    setReading(true);
    const [settings, hosts] = await Promise.allSettled([botsApi.executionSettings(bot), botsApi.remoteHosts()]);
    if (mine !== sequence.current) return;
    setReading(false);
    if (settings.status === "rejected") {
      setReadError(errorMessage(settings.reason));
      return;
    }
    setReadError(null);
    setLoaded({
      settings: settings.value,
      hosts: hosts.status === "fulfilled" ? hosts.value : [],
      hostError: hosts.status === "rejected",
    });
  }, [bot]);
  useEffect(() => {
    void read();
  }, [read]);
  return { loaded, readError, reading, read };
}

export function ExecutionSection({ bot }: { bot: string }) {
  const { loaded, readError, reading, read } = useExecutionRead(bot);
  const [busy, setBusy] = useState(false);
  const [confirm, setConfirm] = useState<Confirmation | null>(null);
  const [confirmError, setConfirmError] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [form, setForm] = useState<Form | null>(null);
  const [detailsOpen, setDetailsOpen] = useState(false);
  const [status, setStatus] = useState("");
  const modeRef = useRef<HTMLSelectElement>(null);
  const addRef = useRef<HTMLButtonElement>(null);
  const reviewRef = useRef<HTMLButtonElement>(null);
  const focusAfterClose = useRef<"mode" | "add" | "review">("review");
  // Controls are disabled while a change runs, so a focus move waits until they are enabled again.
  const focusWhenIdle = useRef<HTMLElement | null>(null);
  useEffect(() => {
    if (busy || !focusWhenIdle.current) return;
    focusWhenIdle.current.focus();
    focusWhenIdle.current = null;
  }, [busy]);

  // A failed read says so with "Try again", also when it re-reads settings shown already.
  const readFailure = readError !== null && (
    <div role="alert" className="flex flex-col items-start gap-2">
      <p className="text-destructive">{readError}</p>
      <button type="button" className={buttonClass} disabled={busy} onClick={() => void read()}>
        {c.retry}
      </button>
    </div>
  );
  if (loaded === null) return readFailure || <p className="text-muted-foreground">{c.loading}</p>;
  const { settings, hosts, hostError } = loaded;
  const identity = (id: string) => hostIdentity(id, hosts);

  /** Runs one change; a confirmed one closes its confirmation and the form when it succeeds. */
  const apply = async (change: () => Promise<unknown>, confirmed: boolean, announce: string | null) => {
    setBusy(true);
    setError(null);
    setConfirmError(null);
    try {
      await change();
      await read();
      if (confirmed) {
        setConfirm(null);
        setForm(null);
      }
      if (announce !== null) setStatus(announce);
      return true;
    } catch (failure) {
      if (confirmed) setConfirmError(errorMessage(failure));
      else setError(errorMessage(failure));
      return false;
    } finally {
      setBusy(false);
    }
  };

  const setMode = (mode: ExecutionMode) => apply(() => botsApi.executionSetMode(bot, mode), mode === "legacy", null);
  const grant = (hostId: string, change: HostGrantChange, taskId: string | null, confirmed: boolean, announce: string) =>
    apply(() => botsApi.executionHostGrant(bot, hostId, change, taskId), confirmed, announce);

  const chooseMode = (mode: ExecutionMode) => {
    if (mode === settings.mode) return;
    if (mode === "legacy") {
      focusAfterClose.current = "mode";
      setConfirmError(null);
      setConfirm({ kind: "legacy" });
    } else {
      void setMode("worktree");
    }
  };
  const revoke = async (hostId: string, change: HostGrantChange, taskId: string | null) => {
    focusWhenIdle.current = addRef.current;
    if (!(await grant(hostId, change, taskId, false, c.revoked))) focusWhenIdle.current = null;
  };
  const toggleForm = () => {
    if (form !== null) {
      setForm(null);
      return;
    }
    setForm({ scope: "task", taskId: "", hostId: "" });
    void read();
  };
  const returnFocus = () => {
    const target = focusAfterClose.current;
    return target === "mode" ? modeRef.current : target === "add" ? addRef.current : reviewRef.current;
  };

  const always = settings.alwaysHosts;
  const granted = grantedTasks(settings);
  const count = always.length + granted.length;
  return (
    <div className="flex flex-col gap-3">
      <label className="flex flex-col gap-1">
        <span className="font-medium">{c.mode}</span>
        <span className="text-meta text-muted-foreground">{settings.mode === "worktree" ? c.worktreeHint : c.legacyHint}</span>
        <select
          ref={modeRef}
          value={settings.mode}
          disabled={busy}
          onChange={(event) => chooseMode(event.target.value as ExecutionMode)}
          className={inputClass}
        >
          <option value="worktree">{c.worktree}</option>
          <option value="legacy">{c.legacy}</option>
        </select>
      </label>
      <ErrorLine error={error} />
      {readFailure}
      {settings.mode === "worktree" && (
        <>
          <div className="rounded-md border border-hairline p-2">
            <div className="flex items-center gap-2">
              {settings.isolationError !== null && <TriangleAlert size={14} aria-hidden className="text-attention" />}
              <span>{settings.isolationError === null ? c.isolated : c.notIsolated}</span>
              <button type="button" aria-expanded={detailsOpen} className="ml-auto text-meta underline" disabled={busy} onClick={() => setDetailsOpen(!detailsOpen)}>
                {c.details}
              </button>
            </div>
            {detailsOpen && (
              <div className="mt-2 flex flex-col items-start gap-2 text-meta">
                {settings.isolationError !== null && <p className="text-destructive">{settings.isolationError}</p>}
                <p className="text-muted-foreground">{c.isolationHelp}</p>
                <button type="button" className={buttonClass} disabled={busy || reading} onClick={() => void read()}>
                  {reading ? c.checking : c.checkAgain}
                </button>
              </div>
            )}
          </div>
          <section aria-label={c.exceptions} className="flex flex-col gap-2">
            <div className="flex items-center gap-2">
              <h3 className="font-medium">
                {c.exceptions} <span className="text-muted-foreground">{count}</span>
              </h3>
              <button ref={addRef} type="button" aria-expanded={form !== null} className={`${buttonClass} ml-auto`} disabled={busy} onClick={toggleForm}>
                {c.addException}
              </button>
            </div>
            {count === 0 ? (
              <p className="text-muted-foreground">{c.noExceptions}</p>
            ) : (
              <>
                <ul className="flex flex-col gap-1">
                  {always.map((id) => (
                    <li key={`host:${id}`} className="flex items-center gap-2 rounded-md border border-hairline p-2">
                      <span className="min-w-0 flex-1">
                        <span className="block truncate">{hostName(id, hosts)}</span>
                        {identity(id) !== hostName(id, hosts) && <span className="block truncate text-meta text-muted-foreground">{identity(id)}</span>}
                      </span>
                      <span className="text-meta text-muted-foreground">{c.always}</span>
                      <button type="button" aria-label={c.revokeHost(identity(id))} className={buttonClass} disabled={busy} onClick={() => void revoke(id, "revoke", null)}>
                        {c.revoke}
                      </button>
                    </li>
                  ))}
                  {granted.map((task) => (
                    <li key={`task:${task.id}`} className="flex items-center gap-2 rounded-md border border-hairline p-2">
                      <span className="min-w-0 flex-1">
                        <span className="block truncate">{task.title}</span>
                        <span className="block truncate text-meta text-muted-foreground">{`${identity(task.hostId)} · ${task.worktree}`}</span>
                      </span>
                      <span className="text-meta text-muted-foreground">{c.oneTaskPending}</span>
                      <button
                        type="button"
                        aria-label={c.revokeTask(task.title, identity(task.hostId))}
                        className={buttonClass}
                        disabled={busy}
                        onClick={() => void revoke(task.hostId, "revokeTask", task.id)}
                      >
                        {c.revoke}
                      </button>
                    </li>
                  ))}
                </ul>
                <p className="text-meta text-muted-foreground">{c.revokingNote}</p>
                {taskUnderAllowedHost(settings) && <p className="text-meta text-muted-foreground">{c.revokingHostNote}</p>}
              </>
            )}
            {form !== null && (
              <ExceptionForm
                form={form}
                settings={settings}
                hosts={hosts}
                hostError={hostError}
                busy={busy}
                reviewRef={reviewRef}
                onChange={setForm}
                onRetryHosts={() => void read()}
                onCancel={() => {
                  setForm(null);
                  addRef.current?.focus();
                }}
                onReview={() => {
                  focusAfterClose.current = "review";
                  setConfirmError(null);
                  setConfirm({ kind: "grant", form });
                }}
              />
            )}
          </section>
        </>
      )}
      <p role="status" aria-live="polite" className="sr-only">
        {status}
      </p>
      {confirm?.kind === "legacy" && (
        <BotConfirm title={c.confirmTitle} body={<p>{c.confirmBody}</p>} onClose={busy ? undefined : () => setConfirm(null)} returnFocus={returnFocus}>
          <ErrorLine error={confirmError} className="mr-auto" />
          <ConfirmCancel className={buttonClass} disabled={busy}>
            {c.cancel}
          </ConfirmCancel>
          <button type="button" className={destructiveButtonClass} disabled={busy} onClick={() => void setMode("legacy")}>
            {c.confirmLegacy}
          </button>
        </BotConfirm>
      )}
      {confirm?.kind === "grant" && (
        <GrantConfirm
          form={confirm.form}
          settings={settings}
          identity={identity}
          busy={busy}
          error={confirmError}
          returnFocus={returnFocus}
          onClose={() => setConfirm(null)}
          onAllow={() => {
            const { scope, taskId, hostId } = confirm.form;
            const task = settings.tasks.find((t) => t.id === taskId);
            focusAfterClose.current = "add";
            void grant(scope === "task" ? (task?.hostId ?? "") : hostId, scope === "task" ? "allowTask" : "allow", scope === "task" ? taskId : null, true, c.added).then(
              (done) => {
                if (!done) focusAfterClose.current = "review";
              },
            );
          }}
        />
      )}
    </div>
  );
}

type FormProps = {
  form: Form;
  settings: ExecutionSettings;
  hosts: RemoteHost[];
  hostError: boolean;
  busy: boolean;
  reviewRef: React.Ref<HTMLButtonElement>;
  onChange(form: Form): void;
  onRetryHosts(): void;
  onCancel(): void;
  onReview(): void;
};

function ExceptionForm({ form, settings, hosts, hostError, busy, reviewRef, onChange, onRetryHosts, onCancel, onReview }: FormProps) {
  const tasks = eligibleTasks(settings);
  const hostIds = eligibleHosts(settings, hosts);
  const chosen = form.scope === "task" ? tasks.some((t) => t.id === form.taskId) : hostIds.includes(form.hostId);
  return (
    <div className="flex flex-col gap-2 rounded-md border border-hairline p-2">
      <div role="radiogroup" aria-label={c.duration} className="flex gap-3">
        {(["task", "host"] as const).map((scope) => (
          <label key={scope} className="flex items-center gap-1">
            <input type="radio" name="exception-duration" checked={form.scope === scope} disabled={busy} onChange={() => onChange({ ...form, scope })} />
            {scope === "task" ? c.oneTask : c.alwaysForHost}
          </label>
        ))}
      </div>
      {form.scope === "task" ? (
        tasks.length === 0 ? (
          <p className="text-muted-foreground">{c.noTasks}</p>
        ) : (
          <label className="flex flex-col gap-1">
            <span>{c.pendingTask}</span>
            <select value={form.taskId} disabled={busy} onChange={(e) => onChange({ ...form, taskId: e.target.value })} className={inputClass}>
              <option value="" disabled>
                {c.chooseTask}
              </option>
              {tasks.map((task) => (
                <option key={task.id} value={task.id} title={`${hostIdentity(task.hostId, hosts)} · ${task.worktree}`}>
                  {`${task.title} · ${hostIdentity(task.hostId, hosts)} · ${lastSegment(task.worktree)}`}
                </option>
              ))}
            </select>
          </label>
        )
      ) : (
        <>
          {hostIds.length > 0 && (
            <label className="flex flex-col gap-1">
              <span>{c.host}</span>
              <select value={form.hostId} disabled={busy} onChange={(e) => onChange({ ...form, hostId: e.target.value })} className={inputClass}>
                <option value="" disabled>
                  {c.chooseHost}
                </option>
                {hostIds.map((id) => (
                  <option key={id} value={id}>
                    {hostIdentity(id, hosts)}
                  </option>
                ))}
              </select>
            </label>
          )}
          {hostError ? (
            <div className="flex items-center gap-2">
              <p className="text-destructive">{c.hostsFailed}</p>
              <button type="button" className={buttonClass} disabled={busy} onClick={onRetryHosts}>
                {c.retry}
              </button>
            </div>
          ) : (
            hostIds.length === 0 && <p className="text-muted-foreground">{c.allHostsAllowed}</p>
          )}
        </>
      )}
      <div className="flex justify-end gap-2">
        <button type="button" className={buttonClass} disabled={busy} onClick={onCancel}>
          {c.cancel}
        </button>
        <button ref={reviewRef} type="button" className={primaryButtonClass} disabled={busy || !chosen} onClick={onReview}>
          {c.reviewAccess}
        </button>
      </div>
    </div>
  );
}

type GrantConfirmProps = {
  form: Form;
  settings: ExecutionSettings;
  identity(id: string): string;
  busy: boolean;
  error: string | null;
  returnFocus(): HTMLElement | null;
  onClose(): void;
  onAllow(): void;
};

function GrantConfirm({ form, settings, identity, busy, error, returnFocus, onClose, onAllow }: GrantConfirmProps) {
  const task = form.scope === "task" ? settings.tasks.find((t) => t.id === form.taskId) : undefined;
  const hostId = task ? task.hostId : form.hostId;
  return (
    <BotConfirm
      title={c.allowTitle}
      returnFocus={returnFocus}
      onClose={busy ? undefined : onClose}
      body={
        <>
          <strong className="text-foreground">{identity(hostId)}</strong>
          {task && (
            <span>
              {task.title}
              <br />
              <span className="font-mono text-meta">{task.worktree}</span>
            </span>
          )}
          <span>{c.allowBody}</span>
          <span>{task ? c.allowTaskNote : c.allowHostNote}</span>
        </>
      }
    >
      <ErrorLine error={error} className="mr-auto" />
      <ConfirmCancel className={buttonClass} disabled={busy}>
        {c.cancel}
      </ConfirmCancel>
      <button type="button" className={primaryButtonClass} disabled={busy} onClick={onAllow}>
        {c.allowAccess}
      </button>
    </BotConfirm>
  );
}
