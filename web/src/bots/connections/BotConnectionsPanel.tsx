// The Connections tab of a bot's work panel: the app accounts granted to the bot and the
// connections that send it events, each with a detail view (status, setup, recent deliveries), and
// the add dialog with the catalogue and the signed-webhook form.
import * as DropdownMenu from "@radix-ui/react-dropdown-menu";
import { ChevronLeft, GitPullRequest, MoreHorizontal, Plug, Webhook } from "lucide-react";
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import type { CatalogProvider, ConnectionView } from "../../bindings/commands";
import { toast } from "sonner";
import { unwrapResult } from "../../bindings/runtime";
import { commands } from "../../ipc/bindings";
import { errorMessage } from "../../ipc/error-message";
import { buttonClass, destructiveButtonClass, inputClass, primaryButtonClass } from "../../workspace/dialogs/dialog-frame";
import { BotConfirm, BotDialog, ConfirmCancel, ErrorLine } from "../shared/bot-dialogs";
import { useBotConnections } from "./bot-connections-store";
import { BotAccountView, useBotCatalog } from "../catalog/BotCatalogViews";
import { connectionName, connectionStatus, createdConnection, statusLabel } from "./connection-rules";
import { connectionsCopy as c, providerCopy, WEBHOOK_ALIASES } from "./connections-copy";
import { openLink } from "../../pull-request/open-link";
import { fieldEscape, searchFieldEscape } from "../../lib/field-escape";
import { ProviderMark } from "../shared/ProviderMark";
import { useTriggerRequestStore } from "./trigger-request-store";
import { FormButtons, GitHubCiForm, GitHubEventsForm, RelayFields, relayReady, useAction, type ActionRunner, type Created } from "./GitHubWebhookForms";

type Opened = { id: string; secret: string | null };

function StatusDot({ connection }: { connection: ConnectionView }) {
  const status = connectionStatus(connection);
  const colour = connection.needsRepositoryAccess ? "bg-destructive" : status === "active" ? "bg-emerald-500" : status === "paused" ? "bg-amber-500" : "bg-muted-foreground";
  return <span aria-hidden className={`inline-block size-2 rounded-full ${colour}`} />;
}

export function BotConnectionsPanel({ botId }: { botId: string }) {
  const { connections, unavailable } = useBotConnections(botId);
  const catalog = useBotCatalog(botId);
  const action = useAction(botId);
  const [opened, setOpened] = useState<Opened | null>(null);
  const [adding, setAdding] = useState<{ provider: CatalogProvider | null } | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const addRef = useRef<HTMLButtonElement>(null);
  // The row that opened the detail view takes the focus back, else "Add connection".
  const [returnTo, setReturnTo] = useState<string | null>(null);
  const accounts = (catalog.view?.accounts ?? []).filter((a) => a.assigned);

  const shown = opened && connections?.find((x) => x.id === opened.id);
  if (opened && shown) {
    return (
      <ConnectionDetail
        botId={botId} connection={shown} secret={opened.secret} action={action} onForgetSecret={() => setOpened({ id: opened.id, secret: null })}
        onBack={() => {
          setReturnTo(opened.id);
          setOpened(null);
        }}
      />
    );
  }
  const created = (before: ConnectionView[], after: ConnectionView[], secret: string | null) => {
    setAdding(null);
    const fresh = createdConnection(before, after);
    if (fresh) setOpened({ id: fresh.id, secret });
    else setNotice(c.changedDuringSetup);
  };
  return (
    <div className="flex flex-col gap-3 p-3">
      <div className="flex items-center gap-2">
        <h3 className="font-medium">
          {c.heading} <span className="text-muted-foreground">{(connections?.length ?? 0) + accounts.length}</span>
        </h3>
        <button
          ref={(element) => {
            addRef.current = element;
            if (element && returnTo !== null && !connections?.some((x) => x.id === returnTo)) {
              element.focus();
              setReturnTo(null);
            }
          }}
          type="button"
          className={`${buttonClass} ml-auto`}
          onClick={() => setAdding({ provider: null })}
        >
          {c.add}
        </button>
      </div>
      {unavailable && <ErrorLine error={c.loadFailed} />}
      <ErrorLine error={action.error} />
      {notice && <p role="status">{notice}</p>}
      {catalog.initialError && (
        <div role="alert" className="flex items-center gap-2">
          {c.accountsFailed}
          <button type="button" className={buttonClass} onClick={() => catalog.reload()}>
            {c.retryAccounts}
          </button>
        </div>
      )}
      {accounts.length > 0 && (
        <section className="flex flex-col gap-1">
          <h4 className="text-meta text-muted-foreground">{c.accounts}</h4>
          {accounts.map((account) => (
            <button key={account.id} type="button" className="flex flex-col items-start rounded-md border border-hairline px-2 py-1.5 text-left hover:bg-accent" onClick={() => setAdding({ provider: account.provider })}>
              <span className="flex items-center gap-1.5 font-medium">
                <ProviderMark provider={account.provider} size={14} />
                {providerCopy[account.provider].label}
              </span>
              <span className="text-meta text-muted-foreground">
                {account.grants.length > 1 ? c.repositories(account.grants.length) : (account.repository ?? account.grants[0]?.label ?? account.label)} · {c.availableToBot}
              </span>
            </button>
          ))}
        </section>
      )}
      {connections === undefined && <p className="text-muted-foreground">{c.loading}</p>}
      {connections !== undefined && connections.length === 0 && accounts.length === 0 && (
        <div className="flex flex-col gap-1">
          <p className="font-medium">{c.empty}</p>
          <p className="text-muted-foreground">{c.emptyHint}</p>
        </div>
      )}
      {connections?.map((connection) => (
        <button
          key={connection.id}
          ref={(element) => {
            if (element && returnTo === connection.id) {
              element.focus();
              setReturnTo(null);
            }
          }}
          type="button"
          className="flex items-center gap-2 rounded-md border border-hairline px-2 py-1.5 text-left hover:bg-accent"
          onClick={() => setOpened({ id: connection.id, secret: null })}
        >
          {connection.kind === "generic" ? <Webhook size={14} aria-hidden /> : <GitPullRequest size={14} aria-hidden />}
          <span className="font-medium">{connectionName(connection)}</span>
          <span className="ml-auto flex items-center gap-1 text-meta text-muted-foreground">
            <StatusDot connection={connection} />
            {statusLabel(connection)}
          </span>
        </button>
      ))}
      {adding && (
        <AddConnectionDialog
          bot={botId}
          provider={adding.provider}
          connections={connections ?? []}
          onCreated={created}
          onClose={() => setAdding(null)}
          returnFocus={() => addRef.current}
        />
      )}
    </div>
  );
}

/** A read-only value shown whole across the row: it wraps anywhere (an address has no spaces) and grows to its lines. */
function WholeText({ id, value }: { id: string; value: string }) {
  const ref = useRef<HTMLTextAreaElement>(null);
  useLayoutEffect(() => {
    const area = ref.current;
    if (!area) return;
    const fit = () => {
      area.style.height = "auto";
      area.style.height = `${area.scrollHeight + area.offsetHeight - area.clientHeight}px`;
    };
    fit();
    if (typeof ResizeObserver === "undefined") return;
    const resized = new ResizeObserver(fit);
    resized.observe(area);
    return () => resized.disconnect();
  }, [value]);
  return (
    <textarea ref={ref} id={id} readOnly rows={1} value={value} onFocus={(e) => e.currentTarget.select()}
      className={`${inputClass} min-w-0 resize-none overflow-hidden break-all py-1 font-mono`} />
  );
}

function CopyField({ label, copyLabel, value, masked = false }: { label: string; copyLabel: string; value: string; masked?: boolean }) {
  const [said, setSaid] = useState<string | null>(null);
  const id = `copy-${label.replace(/\W+/g, "-").toLowerCase()}`;
  const copy = () =>
    navigator.clipboard.writeText(value).then(
      () => setSaid(c.copied),
      () => setSaid(c.copyFailed),
    );
  return (
    <div className="flex flex-col gap-1">
      <label htmlFor={id} className="text-meta font-medium">
        {label}
      </label>
      <div className={masked ? "flex gap-1" : "flex flex-col items-start gap-1"}>
        {masked ? (
          <input id={id} readOnly type="password" value={value} onFocus={(e) => e.currentTarget.select()} className={`${inputClass} min-w-0 flex-1 font-mono`} />
        ) : (
          <WholeText id={id} value={value} />
        )}
        <button type="button" className={`${buttonClass} shrink-0 whitespace-nowrap`} onClick={() => void copy()}>
          {copyLabel}
        </button>
      </div>
      {said && <p aria-live="polite" className="text-meta text-muted-foreground">{said}</p>}
    </div>
  );
}

function githubPage(repo: string, path: string): string {
  return `https://github.com/${repo}/${path}`;
}

/** Opens a page of GitHub in the system browser; a failure says GitHub could not be opened. */
async function openGitHub(url: string): Promise<void> {
  try {
    await unwrapResult(commands.openLink(url));
  } catch (error) {
    toast.error(c.openGitHubFailed, { description: errorMessage(error) });
  }
}

function deliveryLabel(connection: ConnectionView, kind: "test" | "received"): string {
  if (kind === "test") return c.delivery.test;
  if (connection.kind === "github") return c.delivery.ci;
  if (connection.kind === "githubEvents") return c.delivery.events;
  return c.delivery.generic;
}

type Action = ActionRunner;

/** Whether one of the bot's triggers listens to the connection; null until the triggers are read.
 * Read again after any change to triggers. */
function useTriggerUse(botId: string, connectionId: string): boolean | null {
  const [read, setRead] = useState<{ key: string; used: boolean } | null>(null);
  const revision = useTriggerRequestStore((s) => s.revision);
  const key = `${botId}\n${connectionId}`;
  useEffect(() => {
    let current = true;
    unwrapResult(commands.botsTriggers(botId, { action: "list" }))
      .then((view) => current && setRead({ key, used: view.triggers.some((trigger) => trigger.config.sourceId === connectionId) }))
      // Unknown: the note says nothing rather than something wrong.
      .catch(() => {});
    return () => {
      current = false;
    };
  }, [botId, connectionId, key, revision]);
  return read?.key === key ? read.used : null;
}

function ConnectionDetail({ botId, connection, secret, action, onForgetSecret, onBack }: { botId: string; connection: ConnectionView; secret: string | null; action: Action; onForgetSecret(): void; onBack(): void }) {
  const used = useTriggerUse(botId, connection.id);
  // Only connections that triggers choose among start runs, and only through a trigger.
  const unused = used === false && !connection.needsRepositoryAccess && (connection.kind === "generic" || connection.kind === "githubEvents");
  const [confirm, setConfirm] = useState<"rotate" | "remove" | null>(null);
  const [setupOpen, setSetupOpen] = useState(secret !== null);
  const [issued, setIssued] = useState<string | null>(secret);
  const [revealed, setRevealed] = useState(true);
  const menuRef = useRef<HTMLButtonElement>(null);
  const status = connectionStatus(connection);
  const direct = Boolean(connection.localUrl);
  const canAct = !connection.shared && !connection.needsRepositoryAccess;
  const statusText = connection.needsRepositoryAccess
    ? c.status.missingAccess
    : connection.shared
      ? c.status.shared
      : status === "active"
        ? c.status.enabled
        : status === "paused"
          ? c.status.tested
          : direct
            ? c.status.untestedDirect
            : c.status.untestedRelay;
  const run = async (request: Parameters<Action["run"]>[0]) => {
    const update = await action.run(request);
    if (update?.signingSecret) {
      setIssued(update.signingSecret);
      setRevealed(true);
      setSetupOpen(true);
    }
    return update;
  };
  // A signed webhook fed by a relay has no local address to send to: the direct instructions are
  // not for it.
  const instructions =
    connection.kind === "githubEvents" ? c.setupEvents : connection.kind === "github" ? c.setupCi : direct ? c.setupDirect : null;
  const address = connection.localUrl ?? connection.url;
  const toggleSetup = (open: boolean) => {
    setSetupOpen(open);
    if (!open) {
      setIssued(null);
      onForgetSecret();
    }
  };
  return (
    <div className="flex flex-col gap-3 p-3">
      <button type="button" className={`${buttonClass} inline-flex w-fit items-center gap-1`} onClick={onBack}>
        <ChevronLeft size={14} aria-hidden />
        {c.back}
      </button>
      <div className="flex items-center gap-2">
        <h3 className="font-medium">{connectionName(connection)}</h3>
        <span className="flex items-center gap-1 text-meta text-muted-foreground">
          <StatusDot connection={connection} />
          {statusLabel(connection)}
        </span>
        <DropdownMenu.Root>
          <DropdownMenu.Trigger ref={menuRef} aria-label={c.manage} disabled={action.busy} className="ml-auto rounded p-1 hover:bg-accent">
            <MoreHorizontal size={14} aria-hidden />
          </DropdownMenu.Trigger>
          <DropdownMenu.Portal>
            <DropdownMenu.Content className="z-50 rounded-md border bg-popover p-1 text-popover-foreground shadow-md">
              {!connection.shared && (
                <DropdownMenu.Item className="cursor-default rounded px-2 py-1 outline-none data-[highlighted]:bg-accent" onSelect={() => setConfirm("rotate")}>
                  {c.rotate}
                </DropdownMenu.Item>
              )}
              <DropdownMenu.Item className="cursor-default rounded px-2 py-1 text-destructive outline-none data-[highlighted]:bg-accent" onSelect={() => setConfirm("remove")}>
                {c.remove}
              </DropdownMenu.Item>
            </DropdownMenu.Content>
          </DropdownMenu.Portal>
        </DropdownMenu.Root>
      </div>
      <ErrorLine error={action.error} />
      <div className="flex items-center gap-2 rounded-md border border-hairline p-2">
        <p className="flex-1">{statusText}</p>
        {canAct &&
          (connection.tested ? (
            <button type="button" className={buttonClass} disabled={action.busy} onClick={() => void run({ action: "setEnabled", id: connection.id, enabled: !connection.enabled })}>
              {connection.enabled ? c.pause : c.enable}
            </button>
          ) : (
            <button type="button" className={buttonClass} disabled={action.busy} onClick={() => void run({ action: "test", id: connection.id })}>
              {c.sendTest}
            </button>
          ))}
      </div>
      {unused && (
        <div className="flex items-center gap-2 rounded-md border border-hairline p-2">
          <p className="flex-1">{c.noTrigger}</p>
          <button type="button" className={buttonClass} onClick={() => useTriggerRequestStore.getState().addTrigger(botId, connection.id)}>
            {c.addTrigger}
          </button>
        </div>
      )}
      <details open={setupOpen} onToggle={(e) => toggleSetup(e.currentTarget.open)} className="rounded-md border border-hairline p-2">
        <summary className="cursor-pointer font-medium">{c.setup}</summary>
        <div className="mt-2 flex flex-col gap-2">
          {instructions !== null && <p className="text-muted-foreground">{instructions}</p>}
          {direct ? <CopyField label={c.localUrl} copyLabel={c.copyLocalUrl} value={address} /> : <CopyField label={c.webhookUrl} copyLabel={c.copyWebhookUrl} value={address} />}
          {connection.url && connection.url !== address && <CopyField label={c.publicUrl} copyLabel={c.copyPublicUrl} value={connection.url} />}
          {connection.kind === "generic" &&
            (connection.signingVersion === 2 ? (
              <>
                <p className="text-meta text-muted-foreground">{c.signingV2}</p>
                <p className="text-meta text-muted-foreground">{c.retrySameId}</p>
              </>
            ) : (
              <p className="text-meta text-muted-foreground">{c.signingV1}</p>
            ))}
          {issued && revealed && (
            <>
              <CopyField label={c.secret} copyLabel={c.copySecret} value={issued} masked />
              <p className="text-meta">{c.shownOnce}</p>
              <button type="button" className={`${buttonClass} w-fit`} onClick={() => toggleSetup(false)}>
                {c.hideSecret}
              </button>
            </>
          )}
          {connection.kind !== "generic" && connection.repo && (
            <button type="button" className={`${buttonClass} w-fit`} onClick={() => void openGitHub(githubPage(connection.repo, "settings/hooks"))}>
              {c.openGitHubHooks}
            </button>
          )}
          {connection.kind !== "generic" && connection.tested && canAct && (
            <button type="button" className={`${buttonClass} w-fit`} disabled={action.busy} onClick={() => void run({ action: "test", id: connection.id })}>
              {c.sendTest}
            </button>
          )}
        </div>
      </details>
      <section className="flex flex-col gap-1">
        <div className="flex items-center gap-2">
          <h4 className="font-medium">{c.recent}</h4>
          <button type="button" className={`${buttonClass} ml-auto`} disabled={action.busy} onClick={() => void run({ action: "refresh", id: connection.id })}>
            {c.refresh}
          </button>
        </div>
        {connection.recent.length === 0 && <p className="text-muted-foreground">{c.noDeliveries}</p>}
        <ul className="flex flex-col gap-1">
          {connection.recent.map((delivery) => (
            <li key={delivery.id} className="flex flex-col rounded-md border border-hairline px-2 py-1">
              <span>{deliveryLabel(connection, delivery.kind)}</span>
              <span className="text-meta text-muted-foreground">
                {delivery.kind !== "test" && delivery.runId ? c.run(delivery.runId) : ""}
                {new Date(delivery.at * 1000).toLocaleString()}
              </span>
              {connection.kind === "github" && delivery.kind === "received" && delivery.runId && (
                <button type="button" className={`${buttonClass} w-fit`} onClick={() => void openLink(githubPage(connection.repo, `actions/runs/${delivery.runId}`))}>
                  {c.openRun}
                </button>
              )}
            </li>
          ))}
        </ul>
      </section>
      {confirm === "rotate" && (
        <BotConfirm title={c.rotateTitle} body={<p>{direct && connection.signingVersion !== 2 ? c.rotateBodyV1 : c.rotateBody}</p>} onClose={() => setConfirm(null)} returnFocus={() => menuRef.current}>
          <ConfirmCancel className={buttonClass}>{c.cancel}</ConfirmCancel>
          <button
            type="button"
            className={primaryButtonClass}
            disabled={action.busy}
            onClick={() => {
              setConfirm(null);
              void run({ action: "rotate", id: connection.id });
            }}
          >
            {c.rotate}
          </button>
        </BotConfirm>
      )}
      {confirm === "remove" && (
        <BotConfirm title={c.removeTitle} body={<p>{connection.shared ? c.removeShared : direct ? c.removeDirect : c.removeRelay}</p>} onClose={() => setConfirm(null)} returnFocus={() => menuRef.current}>
          <ConfirmCancel className={buttonClass}>{c.cancel}</ConfirmCancel>
          <button
            type="button"
            className={destructiveButtonClass}
            disabled={action.busy}
            onClick={async () => {
              setConfirm(null);
              if (await run({ action: "remove", id: connection.id })) onBack();
            }}
          >
            {c.remove}
          </button>
        </BotConfirm>
      )}
    </div>
  );
}

type Entry = { id: CatalogProvider | "webhook"; label: string; summary: string; aliases: string; icon: ReactNode };
const ENTRIES: Entry[] = [
  ...(["github", "linear", "sentry"] as const).map((id) => ({ id, ...providerCopy[id], icon: id === "github" ? <GitPullRequest size={16} aria-hidden /> : <Plug size={16} aria-hidden /> })),
  { id: "webhook", label: c.catalogue.webhook, summary: c.catalogue.webhookSummary, aliases: WEBHOOK_ALIASES, icon: <Webhook size={16} aria-hidden /> },
];

/** Catalogue entries whose label, summary and alias words contain every typed word. */
export function matchEntries<T extends { label: string; summary: string; aliases: string }>(entries: T[], query: string): T[] {
  const words = query.toLowerCase().split(/\s+/).filter(Boolean);
  return entries.filter((entry) => {
    const text = `${entry.label} ${entry.summary} ${entry.aliases}`.toLowerCase();
    return words.every((word) => text.includes(word));
  });
}

type AddProps = { bot: string; provider: CatalogProvider | null; connections: ConnectionView[]; onCreated: Created; onClose(): void; returnFocus(): HTMLElement | null };

function AddConnectionDialog({ bot, provider, connections, onCreated, onClose, returnFocus }: AddProps) {
  const [step, setStep] = useState<Entry["id"] | "githubEvents" | "githubCi" | null>(provider);
  const [query, setQuery] = useState("");
  const [busy, setBusy] = useState(false);
  const close = busy ? undefined : onClose;
  if (step === null) {
    const shown = matchEntries(ENTRIES, query);
    const group = (apps: boolean) => shown.filter((entry) => (entry.id === "webhook") !== apps);
    return (
      <BotDialog title={c.catalogue.title} description={c.catalogue.description} onClose={close} returnFocus={returnFocus}>
        <input autoFocus aria-label={c.catalogue.search} placeholder={c.catalogue.search} value={query} {...fieldEscape} onKeyDown={(e) => searchFieldEscape(e, query, () => setQuery(""))} onChange={(e) => setQuery(e.target.value)} className={inputClass} />
        {shown.length === 0 && <p className="text-muted-foreground">{c.catalogue.none}</p>}
        {[true, false].map((apps) =>
          group(apps).length === 0 ? null : (
            <section key={String(apps)} className="flex flex-col gap-1">
              <h4 className="text-meta text-muted-foreground">{apps ? c.catalogue.apps : c.catalogue.events}</h4>
              {group(apps).map((entry) => (
                <button key={entry.id} type="button" className="flex items-center gap-2 rounded-md border border-hairline px-2 py-1.5 text-left hover:bg-accent" onClick={() => setStep(entry.id)}>
                  {entry.icon}
                  <span className="flex flex-col">
                    <span className="font-medium">{entry.label}</span>
                    <span className="text-meta text-muted-foreground">{entry.summary}</span>
                  </span>
                </button>
              ))}
            </section>
          ),
        )}
      </BotDialog>
    );
  }
  if (step === "webhook") {
    return <SignedWebhookForm bot={bot} connections={connections} onBusy={setBusy} onCreated={onCreated} onClose={close} returnFocus={returnFocus} />;
  }
  const form = { bot, connections, onBusy: setBusy, onCreated, onClose: close, returnFocus };
  if (step === "githubCi") return <GitHubCiForm {...form} />;
  if (step === "githubEvents") return <GitHubEventsForm {...form} onManageAccess={() => setStep("github")} />;
  return <BotAccountView bot={bot} provider={step} onBusy={setBusy} onClose={close} returnFocus={returnFocus} onBack={() => setStep(null)} onGitHubForm={(kind) => setStep(kind === "events" ? "githubEvents" : "githubCi")} />;
}

type FormProps = { bot: string; connections: ConnectionView[]; onBusy(busy: boolean): void; onCreated: Created; onClose?: () => void; returnFocus(): HTMLElement | null };

function SignedWebhookForm({ bot, connections, onBusy, onCreated, onClose, returnFocus }: FormProps) {
  const [delivery, setDelivery] = useState<"direct" | "relay">("direct");
  const [origin, setOrigin] = useState("");
  const [relay, setRelay] = useState("");
  const [token, setToken] = useState("");
  const action = useAction(bot);
  const ready = delivery === "direct" || relayReady(relay, token);
  const submit = async () => {
    onBusy(true);
    const update = await action.run(delivery === "direct" ? { action: "createDirect", publicOrigin: origin.trim() } : { action: "create", relay: relay.trim(), token: token.trim(), kind: "generic", repo: "" });
    onBusy(false);
    if (update) onCreated(connections, update.connections, update.signingSecret);
  };
  return (
    <BotDialog title={c.signed.title} description={c.signed.title} hiddenDescription onClose={onClose} returnFocus={returnFocus}>
      <form
        className="flex flex-col gap-3"
        onSubmit={(e) => {
          e.preventDefault();
          if (ready && !action.busy) void submit();
        }}
      >
        <fieldset className="flex flex-col gap-2">
          <legend className="font-medium">{c.signed.delivery}</legend>
          <label className="flex items-start gap-2">
            <input type="radio" name="delivery" checked={delivery === "direct"} onChange={() => setDelivery("direct")} />
            <span className="flex flex-col">
              {c.signed.direct}
              <span className="text-meta text-muted-foreground">{c.signed.directHint}</span>
            </span>
          </label>
          <label className="flex items-start gap-2">
            <input type="radio" name="delivery" checked={delivery === "relay"} onChange={() => setDelivery("relay")} />
            <span className="flex flex-col">
              {c.signed.relay}
              <span className="text-meta text-muted-foreground">{c.signed.relayHint}</span>
            </span>
          </label>
        </fieldset>
        {delivery === "direct" ? (
          <div className="flex flex-col gap-1">
            <label htmlFor="public-origin" className="font-medium">
              {c.signed.publicOrigin}
            </label>
            <input id="public-origin" type="url" value={origin} placeholder={c.signed.publicOriginPlaceholder} aria-describedby="public-origin-hint" onChange={(e) => setOrigin(e.target.value)} className={inputClass} />
            <span id="public-origin-hint" className="text-meta text-muted-foreground">
              {c.signed.publicOriginHint}
            </span>
          </div>
        ) : (
          <RelayFields relay={relay} token={token} onRelay={setRelay} onToken={setToken} />
        )}
        <ErrorLine error={action.error} />
        <FormButtons ready={ready} busy={action.busy} onClose={onClose} />
      </form>
    </BotDialog>
  );
}
