// The relay-fed GitHub forms of a bot's add dialog: the CI webhook of one repository, and the event
// webhook of a granted repository that may reuse a receiver another bot set up on this host. Also
// the action runner and relay fields every add form shares.
import { useEffect, useId, useRef, useState } from "react";
import { RepositoryPicker } from "../catalog/RepositoryPicker";
import type { ConnectionView } from "../../bindings/commands";
import { unwrapResult } from "../../bindings/runtime";
import { commands } from "../../ipc/bindings";
import { errorMessage } from "../../ipc/error-message";
import { charCount, clippedChange } from "../../lib/characters";
import { buttonClass, inputClass, primaryButtonClass } from "../../workspace/dialogs/dialog-frame";
import { BotDialog, ErrorLine } from "../shared/bot-dialogs";
import { runConnectionAction } from "./bot-connections-store";
import { useBotCatalog } from "../catalog/BotCatalogViews";
import { RELAY_KEY_LENGTH } from "./connection-rules";
import { connectionsCopy as c } from "./connections-copy";

/** One connection action at a time, with its failure said in place. */
export function useAction(bot: string) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const run = async (action: Parameters<typeof runConnectionAction>[1]) => {
    setBusy(true);
    setError(null);
    try {
      return await runConnectionAction(bot, action);
    } catch (e) {
      setError(errorMessage(e) || c.actionFailed);
      return null;
    } finally {
      setBusy(false);
    }
  };
  return { busy, error, run, setError };
}
export type ActionRunner = ReturnType<typeof useAction>;

export function RelayFields({ relay, token, onRelay, onToken }: { relay: string; token: string; onRelay(v: string): void; onToken(v: string): void }) {
  const id = useId();
  return (
    <>
      <div className="flex flex-col gap-1">
        <label htmlFor={`${id}-relay`} className="font-medium">
          {c.relayUrl}
        </label>
        <input id={`${id}-relay`} type="url" required value={relay} placeholder={c.relayUrlPlaceholder} onChange={(e) => onRelay(e.target.value)} className={inputClass} />
      </div>
      <div className="flex flex-col gap-1">
        <label htmlFor={`${id}-key`} className="font-medium">
          {c.relayKey}
        </label>
        <input id={`${id}-key`} type="password" required value={token} aria-describedby={`${id}-hint`} onChange={clippedChange(RELAY_KEY_LENGTH, onToken)} className={inputClass} />
        <span id={`${id}-hint`} className="text-meta text-muted-foreground">
          {c.relayKeyHint}
        </span>
      </div>
    </>
  );
}

/** The key is exactly 64 characters, counted as code points. */
export const relayReady = (relay: string, token: string) => relay.trim() !== "" && charCount(token.trim()) === RELAY_KEY_LENGTH;

export type Created = (before: ConnectionView[], after: ConnectionView[], secret: string | null) => void;
type FormProps = { bot: string; connections: ConnectionView[]; onBusy(busy: boolean): void; onCreated: Created; onClose?: () => void; returnFocus(): HTMLElement | null };

/** "Cancel" closes the whole add dialog; neither runs while an action does. */
export function FormButtons({ ready, busy, onClose }: { ready: boolean; busy: boolean; onClose?: () => void }) {
  return (
    <div className="flex justify-end gap-2">
      <button type="button" className={buttonClass} disabled={busy || !onClose} onClick={onClose}>
        {c.cancel}
      </button>
      <button type="submit" className={primaryButtonClass} disabled={!ready || busy}>
        {c.createPaused}
      </button>
    </div>
  );
}

export function GitHubCiForm({ bot, connections, onBusy, onCreated, onClose, returnFocus }: FormProps) {
  const [repo, setRepo] = useState("");
  const [relay, setRelay] = useState("");
  const [token, setToken] = useState("");
  const action = useAction(bot);
  const ready = repo.trim() !== "" && relayReady(relay, token);
  const submit = async () => {
    onBusy(true);
    const update = await action.run({ action: "create", relay: relay.trim(), token: token.trim(), kind: "github", repo: repo.trim() });
    onBusy(false);
    if (update) onCreated(connections, update.connections, update.signingSecret);
  };
  return (
    <BotDialog title={c.ci.title} description={c.ci.description} onClose={onClose} returnFocus={returnFocus}>
      <form
        className="flex flex-col gap-3"
        onSubmit={(e) => {
          e.preventDefault();
          if (ready && !action.busy) void submit();
        }}
      >
        <label className="flex flex-col gap-1">
          <span className="font-medium">{c.ci.repository}</span>
          <input required value={repo} placeholder={c.ci.repositoryPlaceholder} onChange={(e) => setRepo(e.target.value)} className={inputClass} />
        </label>
        <RelayFields relay={relay} token={token} onRelay={setRelay} onToken={setToken} />
        <ErrorLine error={action.error} />
        <FormButtons ready={ready} busy={action.busy} onClose={onClose} />
      </form>
    </BotDialog>
  );
}

export function GitHubEventsForm({ bot, connections, onBusy, onCreated, onClose, returnFocus, onManageAccess }: FormProps & { onManageAccess(): void }) {
  const catalog = useBotCatalog(bot);
  const grants = (catalog.view?.accounts ?? []).filter((a) => a.provider === "github" && a.assigned).flatMap((a) => a.grants);
  const [repository, setRepository] = useState("");
  const [reusable, setReusable] = useState<ConnectionView[] | null>(null);
  const [looking, setLooking] = useState(false);
  const [lookFailed, setLookFailed] = useState(false);
  const [fresh, setFresh] = useState(false);
  const [relay, setRelay] = useState("");
  const [token, setToken] = useState("");
  const action = useAction(bot);
  // An answer for a repository that is no longer chosen is dropped.
  const chosen = useRef("");
  chosen.current = repository;
  const look = async (id: string) => {
    setLooking(true);
    setLookFailed(false);
    setReusable(null);
    try {
      const answer = await unwrapResult(commands.botsConnections(bot, { action: "reusableGitHubEvents", repositoryId: id }));
      if (chosen.current === id) setReusable(answer.connections);
    } catch {
      if (chosen.current === id) setLookFailed(true);
    } finally {
      if (chosen.current === id) setLooking(false);
    }
  };
  useEffect(() => {
    if (repository !== "") void look(repository);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [repository]);
  const canReuse = repository !== "" && !looking && reusable !== null && reusable.length > 0;
  const relayShown = repository !== "" && !looking && (fresh || (reusable !== null && reusable.length === 0));
  const ready = grants.some((g) => g.id === repository) && relayReady(relay, token);
  const finish = async (request: Parameters<typeof action.run>[0]) => {
    onBusy(true);
    const update = await action.run(request);
    onBusy(false);
    if (update) onCreated(connections, update.connections, update.signingSecret);
  };
  return (
    <BotDialog title={c.events.title} description={c.events.description} onClose={onClose} returnFocus={returnFocus}>
      {catalog.view !== null && grants.length === 0 ? (
        <div className="flex flex-col gap-2">
          <p>{c.events.noGrants}</p>
          <button type="button" className={`${buttonClass} w-fit`} onClick={onManageAccess}>
            {c.events.manageAccess}
          </button>
        </div>
      ) : (
        <form
          className="flex flex-col gap-3"
          onSubmit={(e) => {
            e.preventDefault();
            if (ready && !action.busy) void finish({ action: "createGitHubEvents", relay: relay.trim(), token: token.trim(), repositoryId: repository });
          }}
        >
          <div className="flex flex-col gap-1">
            <span className="font-medium">{c.ci.repository}</span>
            <RepositoryPicker repositories={grants} value={repository === "" ? null : repository} onChange={setRepository} label={c.ci.repository} />
          </div>
          {looking && <p className="text-muted-foreground">{c.events.looking}</p>}
          {lookFailed && (
            <div role="alert" className="flex items-center gap-2">
              {c.actionFailed}
              <button type="button" className={buttonClass} onClick={() => void look(repository)}>
                {c.events.retry}
              </button>
            </div>
          )}
          {canReuse && reusable ? (
            <section className="flex flex-col gap-1">
              <h4 className="font-medium">{c.events.reuse}</h4>
              <p className="text-meta text-muted-foreground">{c.events.reuseHint}</p>
              {reusable.map((source) => (
                <button key={source.id} type="button" className={`${buttonClass} w-fit`} disabled={action.busy} onClick={() => void finish({ action: "attachGitHubEvents", sourceId: source.id, repositoryId: repository })}>
                  {c.events.useOn(source.relay)}
                </button>
              ))}
              <button type="button" className={`${buttonClass} w-fit`} aria-expanded={fresh} onClick={() => setFresh(true)}>
                {c.events.newReceiver}
              </button>
              {relayShown && <RelayFields relay={relay} token={token} onRelay={setRelay} onToken={setToken} />}
            </section>
          ) : (
            relayShown && <RelayFields relay={relay} token={token} onRelay={setRelay} onToken={setToken} />
          )}
          <ErrorLine error={action.error} />
          <FormButtons ready={ready} busy={action.busy} onClose={onClose} />
        </form>
      )}
    </BotDialog>
  );
}
