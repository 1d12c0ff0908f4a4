// Below the toolbar of an agent's page: whether the agent may read the page, and recording the
// person's own steps on it into a skill of a bot.
import { Circle, Eye, EyeOff } from "lucide-react";
import { useEffect, useId, useState, type ReactNode } from "react";
import type { IpcError } from "../bindings/commands";
import type { Result } from "../bindings/runtime";
import { useBotsStore } from "../bots/page/bots-store";
import { errorMessage } from "../ipc/error-message";
import { Tip } from "../workspace/menu";
import { browserCommands as api, type RecordingState } from "./browser-api";
import { browserCopy } from "./browser-copy";
import { skillFormProblem } from "./skill-form";

const r = browserCopy.recording;
const POLL_MS = 2000;
const button = "h-7 rounded-md border border-input px-2 text-meta hover:bg-accent disabled:opacity-50";
const field = "rounded-md border border-input bg-transparent px-2 py-1 text-ui outline-none focus-visible:ring-1 focus-visible:ring-ring";

async function run<T>(call: () => Promise<Result<T, IpcError>>): Promise<T> {
  const result = await call();
  if (result.status === "error") throw new Error(result.error.message);
  return result.data;
}

function Field({ label, help, children }: { label: string; help?: string; children(id: string): ReactNode }) {
  const id = useId();
  return (
    <div className="flex flex-col gap-0.5">
      <label htmlFor={id}>{label}</label>
      {children(id)}
      {help && <span className="text-meta text-muted-foreground">{help}</span>}
    </div>
  );
}

type Act = (call: () => Promise<Result<unknown, IpcError>>) => Promise<boolean>;

function SkillForm({ page, recording, act, onSaved, onError }: { page: number; recording: RecordingState; act: Act; onSaved(name: string): void; onError(message: string): void }) {
  const [name, setName] = useState("");
  const [description, setDescription] = useState("");
  const [steps, setSteps] = useState(recording.markdown ?? "");
  const [touched, setTouched] = useState(false);
  const [bot, setBot] = useState("");
  // The bots come from the bots store, read again for the choice; a failed read leaves the list as
  // it was (none, before a first read) beside its error.
  const bots = useBotsStore((s) => s.bots);
  const [saving, setSaving] = useState(false);
  useEffect(() => {
    if (recording.bot !== null) return;
    let live = true;
    useBotsStore.getState().load().catch((failure: unknown) => {
      if (live) onError(errorMessage(failure));
    });
    return () => {
      live = false;
    };
  }, [recording.bot, onError]);
  const owner = recording.bot ?? (bot || null);
  const problem = skillFormProblem(name, description, steps);
  const canSave = recording.status === "draft" && owner !== null && problem === null && !saving;
  const submit = async () => {
    setTouched(true);
    if (!canSave || owner === null) return;
    setSaving(true);
    if (await act(() => api.recordingSaveSkill(page, owner, name, description, steps))) onSaved(name);
    setSaving(false);
  };
  return (
    <form aria-label={r.review} className="flex flex-col gap-2" onSubmit={(event) => { event.preventDefault(); void submit(); }}>
      <h3 className="font-medium">{r.review}</h3>
      <Field label={r.name} help={r.nameHelp}>
        {(id) => <input id={id} className={`${field} font-mono`} value={name} onChange={(e) => { setName(e.target.value); setTouched(true); }} />}
      </Field>
      <Field label={r.description}>
        {(id) => <input id={id} className={field} value={description} onChange={(e) => { setDescription(e.target.value); setTouched(true); }} />}
      </Field>
      {recording.bot === null && (
        <Field label={r.bot}>
          {(id) => bots !== null && bots.length === 0 ? (
            <span id={id} className="text-meta text-muted-foreground">{r.noBots}</span>
          ) : (
            <select id={id} className={`${field} h-8`} value={bot} onChange={(e) => setBot(e.target.value)}>
              <option value="" disabled>{r.chooseBot}</option>
              {(bots ?? []).map((b) => <option key={b.id} value={b.id}>{b.name}</option>)}
            </select>
          )}
        </Field>
      )}
      <Field label={r.steps} help={r.limits}>
        {(id) => <textarea id={id} rows={8} className={`${field} font-mono`} value={steps} onChange={(e) => { setSteps(e.target.value); setTouched(true); }} />}
      </Field>
      {touched && problem !== null && <p role="alert" className="text-meta text-destructive">{problem}</p>}
      <div className="flex items-center gap-2">
        <span className="flex-1 text-meta text-muted-foreground">{r.nothingSaved}</span>
        <button type="button" className={button} onClick={() => void act(() => api.recordingDiscard(page))}>{r.discard}</button>
        <button type="submit" className={`${button} bg-primary text-primary-foreground`} disabled={!canSave}>{r.save}</button>
      </div>
    </form>
  );
}

export function RecordingPanel({ page, holding }: { page: number; holding: boolean }) {
  const [recording, setRecording] = useState<RecordingState | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    const read = () => {
      api.recordingState(page).then((result) => {
        if (!live) return;
        if (result.status === "ok") setRecording(result.data);
        else setError(result.error.message);
      }, (failure: unknown) => {
        if (live) setError(errorMessage(failure));
      });
    };
    read();
    const timer = setInterval(read, POLL_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [page, holding]);

  const act: Act = async (call) => {
    setError(null);
    setNotice(null);
    let done = true;
    try {
      await run(call);
    } catch (failure) {
      setError(errorMessage(failure));
      done = false;
    }
    const again = await api.recordingState(page).catch(() => null);
    if (again?.status === "ok") setRecording(again.data);
    return done;
  };

  const visible = recording !== null && (holding || recording.status !== "idle" || !recording.agentReadsPage);
  if (!visible && error === null && notice === null) return null;
  return (
    <section aria-label={r.record} className="flex flex-col gap-2 border-b border-hairline px-3 py-2 text-ui">
      {recording !== null && visible && (
        <>
          <div className="flex items-center gap-2">
            {recording.agentReadsPage ? <Eye size={14} aria-hidden /> : <EyeOff size={14} aria-hidden />}
            <span className="flex-1">{recording.agentReadsPage ? r.canRead : r.cannotRead}</span>
            {!recording.agentReadsPage && <button type="button" className={button} onClick={() => void act(() => api.pageShare(page))}>{r.share}</button>}
          </div>
          {recording.status === "idle" && (
            <Tip label={`${holding ? r.recordHint : r.takeOverHint} ${r.limits}`}>
              <span className="self-start">
                <button type="button" className={button} disabled={!holding} onClick={() => void act(() => api.recordingStart(page))}>{r.record}</button>
              </span>
            </Tip>
          )}
          {recording.status === "recording" && (
            <div className="flex items-center gap-2">
              <Tip label={r.limits}>
                <span className="flex items-center gap-1 text-destructive"><Circle size={10} className="animate-pulse fill-current" aria-hidden />{r.recording}</span>
              </Tip>
              <button type="button" className={button} onClick={() => void act(() => api.recordingStop(page))}>{r.stop}</button>
              <button type="button" className={button} onClick={() => void act(() => api.recordingDiscard(page))}>{r.discard}</button>
            </div>
          )}
          {recording.status === "draft" && (
            <SkillForm key={`${recording.status}:${recording.markdown}`} page={page} recording={recording} act={act} onError={setError}
              onSaved={(name) => setNotice(r.saved(name))} />
          )}
        </>
      )}
      {error !== null && <p role="alert" className="text-meta text-destructive">{error}</p>}
      {notice !== null && <p role="status" className="text-meta text-muted-foreground">{notice}</p>}
    </section>
  );
}
