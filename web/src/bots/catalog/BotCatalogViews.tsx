// The connector catalog in the page: the request hook around `bots_catalog` (one request at a
// time, sign-in polling, the other open views told to list again), the sign-in block, a bot's
// account view with its grants, and the profile's account dialog of the settings.
import { useCallback, useEffect, useRef, useState } from "react";
import type { CatalogAccountView, CatalogProvider, CatalogRequest, CatalogSignInEndpoint, CatalogView } from "../../bindings/commands";
import { unwrapResult } from "../../bindings/runtime";
import { commands } from "../../ipc/bindings";
import { errorMessage } from "../../ipc/error-message";
import { clippedChange } from "../../lib/characters";
import { buttonClass, destructiveButtonClass, inputClass, primaryButtonClass } from "../../workspace/dialogs/dialog-frame";
import { BotDialog, ErrorLine } from "../shared/bot-dialogs";
import { ProviderMark } from "../shared/ProviderMark";
import { RepositoryPicker } from "./RepositoryPicker";
import { connectionCodeValid, pollDelayMs, signInAddressAllowed, usedBy } from "./catalog-rules";
import { providerCopy } from "../connections/connections-copy";

const FAILED = "Could not update the account connection.";
const BLOCKED = "The browser sign-in address was blocked. Try connecting again.";
const REFRESHING: CatalogRequest["action"][] = ["finishGitHub", "poll", "disconnect", "assign", "revoke", "revokeRepository"];
const hooks = new Set<() => void>();

export type Catalog = {
  view: CatalogView | null;
  busy: boolean;
  problem: string | null;
  initialError: string | null;
  run(request: CatalogRequest): Promise<CatalogView | null>;
  reopen(): void;
  clearProblem(): void;
  reload(): void;
};

async function openChecked(provider: CatalogProvider, url: string, endpoints: CatalogSignInEndpoint[]): Promise<boolean> {
  if (!signInAddressAllowed(provider, url, endpoints)) return false;
  await unwrapResult(commands.openLink(url));
  return true;
}

/** The catalog as one bot (or the profile, with null) sees it. */
export function useBotCatalog(bot: string | null): Catalog {
  const [view, setView] = useState<CatalogView | null>(null);
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const [initialError, setInitialError] = useState<string | null>(null);
  const running = useRef(false);
  const self = useRef<() => void>(() => {});
  const run = useCallback(
    async (request: CatalogRequest): Promise<CatalogView | null> => {
      if (running.current) return null;
      running.current = true;
      setBusy(true);
      try {
        const answer = await unwrapResult(commands.botsCatalog(bot, request));
        setView(answer);
        if (request.action === "list") setInitialError(null);
        if (request.action === "start" && answer.prompt && !(await openChecked(answer.prompt.provider, answer.prompt.url, answer.signInEndpoints))) setProblem(BLOCKED);
        if (REFRESHING.includes(request.action) && answer.prompt === null) for (const other of hooks) if (other !== self.current) other();
        return answer;
      } catch (error) {
        if (request.action === "list") setInitialError(errorMessage(error) || FAILED);
        else setProblem(errorMessage(error) || FAILED);
        return null;
      } finally {
        running.current = false;
        setBusy(false);
      }
    },
    [bot],
  );
  useEffect(() => {
    const mine = () => void run({ action: "list" });
    self.current = mine;
    hooks.add(mine);
    const timer = setTimeout(() => void run({ action: "list" }), 0);
    return () => {
      clearTimeout(timer);
      hooks.delete(mine);
    };
  }, [run]);
  const prompt = view?.prompt ?? null;
  useEffect(() => {
    if (!prompt || prompt.needsConnectionCode || busy || problem !== null) return;
    const timer = setTimeout(() => void run({ action: "poll", flowId: prompt.id }), pollDelayMs(prompt.retryAfterSecs));
    return () => clearTimeout(timer);
  }, [prompt, busy, problem, run]);
  const reopen = () => {
    if (!prompt) return;
    openChecked(prompt.provider, prompt.url, view?.signInEndpoints ?? []).then(
      (opened) => !opened && setProblem(FAILED),
      () => setProblem(FAILED),
    );
  };
  return { view, busy, problem, initialError, run, reopen, clearProblem: () => setProblem(null), reload: () => void run({ action: "list" }) };
}

function LoadError({ catalog }: { catalog: Catalog }) {
  if (!catalog.initialError) return null;
  return (
    <div role="alert" className="flex items-center gap-2">
      Could not read account connections.
      <button type="button" className={buttonClass} onClick={catalog.reload}>
        Retry loading accounts
      </button>
    </div>
  );
}

/** Connecting an account of one provider for the profile. */
export function SignInBlock({ catalog, provider, onConnected }: { catalog: Catalog; provider: CatalogProvider; onConnected?: () => void }) {
  const [code, setCode] = useState("");
  const view = catalog.view;
  const account = view?.accounts.find((a) => a.provider === provider);
  const prompt = view?.prompt ?? null;
  // The caller hears of each newly connected account once.
  const told = useRef<string | null>(null);
  const accountId = account?.id ?? null;
  useEffect(() => {
    if (accountId === null || told.current === accountId) return;
    told.current = accountId;
    setCode("");
    onConnected?.();
  }, [accountId, onConnected]);
  if (account) return <p role="status">Account connected. No bot has been given access automatically.</p>;
  if (provider === "github" && view && !view.officialGithubReady) {
    return (
      <div className="flex flex-col gap-1">
        <p className="font-medium">GitHub sign-in unavailable</p>
        <p className="text-muted-foreground">This Vesk build is missing the official GitHub service URL. An updated build is needed to connect.</p>
      </div>
    );
  }
  if (prompt && prompt.provider !== provider) {
    return (
      <div className="flex flex-col gap-2">
        <p>Finish or cancel the other account sign-in first.</p>
        <button type="button" className={`${buttonClass} w-fit`} disabled={catalog.busy} onClick={() => void catalog.run({ action: "cancel", flowId: prompt.id })}>
          Cancel sign-in
        </button>
      </div>
    );
  }
  return (
    <div className="flex flex-col gap-2">
      {provider === "github" && (
        <ol aria-label="GitHub connection steps" className="flex gap-3 text-meta">
          <li aria-current={prompt ? undefined : "step"}>{prompt ? "✓ " : ""}Authorize</li>
          <li aria-current={prompt ? "step" : undefined}>Connection code</li>
        </ol>
      )}
      {prompt ? (
        <>
          {prompt.needsConnectionCode ? (
            <form
              className="flex flex-col gap-2"
              onSubmit={(e) => {
                e.preventDefault();
                if (connectionCodeValid(code)) void catalog.run({ action: "finishGitHub", flowId: prompt.id, code: code.trim() });
              }}
            >
              <p>After authorizing Vesk on GitHub, copy the code shown in your browser and paste it here.</p>
              <label className="flex flex-col gap-1">
                <span className="font-medium">Connection code</span>
                <input value={code} placeholder="Paste the code from your browser" onChange={clippedChange(48, setCode)} className={`${inputClass} font-mono`} />
              </label>
              <button type="submit" className={`${primaryButtonClass} w-fit`} disabled={catalog.busy || !connectionCodeValid(code)}>
                Verify code
              </button>
            </form>
          ) : (
            <>
              <p>Sign in with the provider in your browser, then return here.</p>
              <button type="button" className={`${primaryButtonClass} w-fit`} disabled={catalog.busy} onClick={() => void catalog.run({ action: "poll", flowId: prompt.id })}>
                Check connection
              </button>
            </>
          )}
          <div className="flex gap-2">
            <button type="button" className={buttonClass} disabled={catalog.busy} onClick={catalog.reopen}>
              Open sign-in again
            </button>
            <button type="button" className={buttonClass} disabled={catalog.busy} onClick={() => void catalog.run({ action: "cancel", flowId: prompt.id })}>
              Cancel sign-in
            </button>
          </div>
        </>
      ) : (
        <button type="button" className={`${primaryButtonClass} w-fit`} disabled={catalog.busy || view === null} onClick={() => void catalog.run({ action: "start", provider })}>
          {provider === "github" ? "Connect with GitHub" : "Connect account"}
        </button>
      )}
    </div>
  );
}

const GRANT_TEXT: Partial<Record<CatalogProvider, string>> = {
  linear: "Find and read issues available to this account’s Linear workspace. This version cannot limit access to one project or team.",
  sentry: "Find and read issues in the organizations and projects this Sentry account can access. This version cannot limit access to one project.",
};

function RepositoryGrants({ catalog, account }: { catalog: Catalog; account: CatalogAccountView }) {
  const [choice, setChoice] = useState<string | null>(null);
  const [comment, setComment] = useState(false);
  const [loaded, setLoaded] = useState(false);
  const { run } = catalog;
  useEffect(() => {
    void run({ action: "repositories", accountId: account.id }).then(() => setLoaded(true));
  }, [run, account.id]);
  const granted = new Set(account.grants.map((g) => g.id));
  const open = (catalog.view?.repositories ?? []).filter((r) => !granted.has(r.id));
  return (
    <div className="flex flex-col gap-2">
      {account.grants.map((grant) => (
        <div key={grant.id} className="flex items-center gap-2">
          <span className="font-medium">{grant.label}</span>
          <span className="text-meta text-muted-foreground">{grant.canComment ? "Read and comment" : "Read only"}</span>
          {account.officialGithub && (
            <label className="flex items-center gap-1 text-meta">
              <input type="checkbox" role="switch" aria-label={`Allow PR review comments on ${grant.label}`} checked={grant.canComment} disabled={catalog.busy} onChange={(e) => void run({ action: "assign", accountId: account.id, repositoryId: grant.id, canComment: e.target.checked })} />
            </label>
          )}
          <button type="button" className={`${buttonClass} ml-auto`} aria-label={`Remove access to ${grant.label}`} disabled={catalog.busy} onClick={() => void run({ action: "revokeRepository", accountId: account.id, repositoryId: grant.id })}>
            ✕
          </button>
        </div>
      ))}
      <div className="flex items-center gap-2">
        <h4 className="font-medium">Repository</h4>
        <button type="button" className={`${buttonClass} ml-auto`} disabled={catalog.busy} onClick={() => void run({ action: "repositories", accountId: account.id })}>
          Refresh repositories
        </button>
      </div>
      {!loaded ? (
        <p className="text-muted-foreground">Loading repositories…</p>
      ) : (catalog.view?.repositories.length ?? 0) === 0 ? (
        <p className="text-muted-foreground">No repositories are available. Install or configure the Vesk app on GitHub, then refresh.</p>
      ) : open.length === 0 ? (
        <p className="text-muted-foreground">This bot already has access to all available repositories.</p>
      ) : (
        <>
          <RepositoryPicker repositories={open} value={choice} onChange={setChoice} label="Repository" disabled={catalog.busy} />
          {account.officialGithub && (
            <label className="flex items-center gap-2">
              <input type="checkbox" role="switch" checked={comment} onChange={(e) => setComment(e.target.checked)} />
              Allow PR review comments
            </label>
          )}
          <button
            type="button"
            className={`${primaryButtonClass} w-fit`}
            disabled={catalog.busy || choice === null}
            onClick={async () => {
              if (await run({ action: "assign", accountId: account.id, repositoryId: choice, canComment: comment })) {
                setChoice(null);
                setComment(false);
              }
            }}
          >
            Grant to this bot
          </button>
        </>
      )}
    </div>
  );
}

type AccountProps = {
  bot: string;
  provider: CatalogProvider;
  onBusy(busy: boolean): void;
  onClose?: () => void;
  returnFocus(): HTMLElement | null;
  onBack(): void;
  /** Opens the add dialog's GitHub event or CI webhook form. */
  onGitHubForm(kind: "events" | "ci"): void;
};

/** One provider as a bot sees it: the profile's account and what this bot is granted. */
export function BotAccountView({ bot, provider, onBusy, onClose, returnFocus, onBack, onGitHubForm }: AccountProps) {
  const catalog = useBotCatalog(bot);
  const profile = useBotCatalog(null);
  useEffect(() => {
    onBusy(catalog.busy || profile.busy);
  }, [catalog.busy, profile.busy, onBusy]);
  const account = catalog.view?.accounts.find((a) => a.provider === provider);
  const { reload } = catalog;
  return (
    <BotDialog
      title={providerCopy[provider].label}
      mark={<ProviderMark provider={provider} />}
      focusTitle
      description={account ? "Choose what this bot can use from the account connected in Vesk." : "Connect an account for this Vesk profile, then grant this bot only what it needs."}
      onClose={onClose}
      returnFocus={returnFocus}
    >
      <ErrorLine error={catalog.problem} />
      <LoadError catalog={catalog} />
      {account ? (
        <div className="flex flex-col gap-2">
          <p>
            <span className="font-medium">{account.label}</span> <span className="text-muted-foreground">Connected in Vesk</span>
          </p>
          {provider === "github" ? (
            <RepositoryGrants catalog={catalog} account={account} />
          ) : (
            <>
              <p className="text-muted-foreground">{GRANT_TEXT[provider]}</p>
              <p>{account.assigned ? "Available to this bot" : "No access for this bot"}</p>
              <button
                type="button"
                className={`${buttonClass} w-fit`}
                disabled={catalog.busy}
                onClick={() => void catalog.run(account.assigned ? { action: "revoke", accountId: account.id } : { action: "assign", accountId: account.id, repositoryId: null, canComment: false })}
              >
                {account.assigned ? "Revoke from this bot" : "Grant to this bot"}
              </button>
            </>
          )}
        </div>
      ) : (
        catalog.view && (
          <>
            <ErrorLine error={profile.problem} />
            <LoadError catalog={profile} />
            <SignInBlock catalog={profile} provider={provider} onConnected={reload} />
          </>
        )
      )}
      {provider === "github" && (
        <details className="rounded-md border border-hairline p-2">
          <summary className="cursor-pointer font-medium">GitHub webhooks</summary>
          <div className="mt-2 flex flex-col gap-2">
            <button type="button" className="flex flex-col items-start rounded-md px-2 py-1 text-left hover:bg-accent" onClick={() => onGitHubForm("events")}>
              <span className="font-medium">Set up GitHub event webhook</span>
              <span className="text-meta text-muted-foreground">Receive pull request and workflow events to use in Triggers.</span>
            </button>
            <button type="button" className="flex flex-col items-start rounded-md px-2 py-1 text-left hover:bg-accent" onClick={() => onGitHubForm("ci")}>
              <span className="font-medium">Set up GitHub CI webhook</span>
              <span className="text-meta text-muted-foreground">Receive failed workflow events without linking an account.</span>
            </button>
          </div>
        </details>
      )}
      <div className="flex justify-end gap-2">
        <button type="button" className={buttonClass} disabled={catalog.busy} onClick={onBack}>
          Back to catalog
        </button>
        <button type="button" className={primaryButtonClass} disabled={!onClose} onClick={onClose}>
          Done
        </button>
      </div>
    </BotDialog>
  );
}

function disconnectBody(account: CatalogAccountView): string {
  if (account.officialGithub) return "Removes access for every bot in this Vesk profile. Triggers that depend on these repository grants stop running.";
  if (account.provider === "github") return "Removes the account and its grants for all bots in this Vesk profile. To revoke the authorization, use GitHub’s settings.";
  return "Removes the account and its grants for all bots in this Vesk profile. Vesk will also try to revoke the saved tokens at the provider.";
}

function removedBody(account: CatalogAccountView, revoked: boolean): string {
  if (account.officialGithub) return revoked ? "The Vesk GitHub service ended this session and removed its repository grants." : "The local account was removed. If you want to revoke GitHub access now, use GitHub’s application settings.";
  if (account.provider === "github") return "To revoke access on GitHub, choose your app under Authorized GitHub Apps and select Revoke.";
  return revoked ? "The provider accepted token revocation." : "The provider did not confirm revocation. You can revoke the connection in its settings.";
}

/** The profile's account of one provider, hosted by the settings. */
export function ProfileAccountDialog({ catalog, provider, onClose, returnFocus }: { catalog: Catalog; provider: CatalogProvider; onClose(): void; returnFocus(): HTMLElement | null }) {
  const [confirming, setConfirming] = useState(false);
  const [removed, setRemoved] = useState<{ account: CatalogAccountView; revoked: boolean } | null>(null);
  const [settingsFailed, setSettingsFailed] = useState(false);
  const openGitHubSettings = () => {
    setSettingsFailed(false);
    unwrapResult(commands.openLink("https://github.com/settings/applications")).catch(() => setSettingsFailed(true));
  };
  const account = catalog.view?.accounts.find((a) => a.provider === provider);
  const disconnect = async (target: CatalogAccountView) => {
    const answer = await catalog.run({ action: "disconnect", accountId: target.id });
    setConfirming(false);
    if (answer) setRemoved({ account: target, revoked: answer.remoteRevoked });
  };
  return (
    <BotDialog
      title={providerCopy[provider].label}
      mark={<ProviderMark provider={provider} />}
      description={confirming && account ? disconnectBody(account) : "Connect this account once in Vesk. Each bot needs its own grant."}
      onClose={catalog.busy ? undefined : onClose}
      returnFocus={returnFocus}
    >
      {account ? (
        <div className="flex flex-col gap-2">
          <p className="font-medium">{account.label}</p>
          <p className="text-muted-foreground">
            {usedBy(account.usedBy)}
            {account.usedBy.length > 0 && ` · ${account.usedBy.join(", ")}`}
          </p>
          <p>Connected</p>
          <ErrorLine error={catalog.problem} />
          {confirming ? (
            <div className="flex flex-col gap-2">
              <p className="font-medium">Disconnect this account?</p>
              <div className="flex gap-2">
                <button type="button" className={buttonClass} disabled={catalog.busy} onClick={() => setConfirming(false)}>
                  Keep account
                </button>
                <button type="button" className={destructiveButtonClass} disabled={catalog.busy} onClick={() => void disconnect(account)}>
                  Remove account from Vesk
                </button>
              </div>
            </div>
          ) : (
            <button type="button" className={`${destructiveButtonClass} w-fit`} disabled={catalog.busy} onClick={() => setConfirming(true)}>
              Remove account from Vesk
            </button>
          )}
        </div>
      ) : (
        <>
          {removed && (
            <div role="status" className="flex flex-col gap-1 rounded-md border border-hairline p-2">
              <p className="font-medium">Account removed from Vesk.</p>
              <p className="text-muted-foreground">{removedBody(removed.account, removed.revoked)}</p>
              {removed.account.provider === "github" && (
                <button type="button" className={`${buttonClass} w-fit`} onClick={openGitHubSettings}>
                  Open GitHub application settings
                </button>
              )}
              {settingsFailed && <ErrorLine error="Could not open GitHub. Go to Settings → Applications → Authorized GitHub Apps." />}
            </div>
          )}
          <ErrorLine error={catalog.problem} />
          <LoadError catalog={catalog} />
          <SignInBlock catalog={catalog} provider={provider} />
        </>
      )}
      <div className="flex justify-end">
        <button type="button" className={primaryButtonClass} disabled={catalog.busy} onClick={onClose}>
          Done
        </button>
      </div>
    </BotDialog>
  );
}
