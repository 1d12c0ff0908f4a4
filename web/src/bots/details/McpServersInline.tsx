// The bot's MCP servers, as a details row with its dialog and inline in the Tools tab: how each
// server is reached and its last test, the add dialog (by URL, by command or an imported JSON
// text, saved only as reviewed) and one server's dialog (test connection, approval rule, removal
// after a confirmation).
import { Globe, Plus, SquareTerminal, Trash2 } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { toast } from "sonner";
import type { BotMcpProbe, BotMcpReview, BotMcpServer } from "../../bindings/commands";
import { errorMessage } from "../../ipc/error-message";
import { BotDialog, DetailRow } from "../shared/bot-dialogs";
import { botsApi } from "../shared/bots-api";
import { McpServerRule } from "./McpApprovalRules";
import { useSection, type Section } from "./one-at-a-time";
import { mcpConfigOf, type McpConnectionType, type McpServerForm } from "./mcp-config-form";

const copy = {
  title: "MCP servers",
  add: "Add server",
  loading: "Loading MCP servers…",
  loadFailed: "Could not load the MCP servers",
  local: "Local",
  http: "HTTP",
  tested: "Tested",
  testFailed: "Test failed",
  starts: (target: string) => `Starts ${target}`,
  calls: (target: string) => `Calls ${target}`,
  configured: (n: number) => `${n} configured`,
  rowHint: "Give this bot extra tools. Adding a server does not change its approval rules. Authentication values are not shown in the list.",
  none: "No MCP servers yet.",
  inlineNone: "No MCP servers yet. Add one to give this bot the tools of another program or service.",
  done: "Done",
  test: "Test connection",
  testLabel: (name: string) => `Test connection: ${name}`,
  testStarts: "Testing starts the configured program.",
  testing: "Testing…",
  notTested: "Not tested",
  testFailedCall: "Could not test this server.",
  connected: (n: number) => (n === 1 ? "Connected · 1 tool" : `Connected · ${n} tools`),
  availableTools: "Available tools",
  commandTestHint: "This test starts the configured program to list its tools. It does not approve or run any tool.",
  urlTestHint: "A connection test lists tools without approving or running them.",
  removeButton: "Remove",
  remove: (name: string) => `Remove ${name}`,
  confirmRemove: (name: string) => `${name} will no longer be available to this bot.`,
  removeFailed: "Could not remove the server",
  close: "Close",
  nameHint: "Lowercase letters, numbers and dashes.",
  argumentsHint: "One argument per line. Use a program you trust.",
  configHint: 'Paste a config with an "mcpServers" object. Keep authentication values out of bot chats.',
  configPlaceholder: '{\n  "mcpServers": {\n    "docs": { "type": "http", "url": "https://mcp.example.com/mcp" }\n  }\n}',
  addTitle: "Add MCP server",
  addHint: "Choose how this bot connects to the server.",
  types: { url: "By URL", command: "By command", json: "Import JSON" } as Record<McpConnectionType, string>,
  name: "Name",
  url: "Server URL",
  executable: "Executable",
  arguments: "Arguments",
  config: "Config",
  reviewTitle: "Review MCP connection",
  reviewHint: "Review the servers for this bot. Saving does not launch a program, send a request or approve any tool calls.",
  replaces: "Replaces a server with this name.",
  cancel: "Cancel",
  review: "Review connection",
  back: "Back",
  save: "Save server",
};

const button = "rounded-md border border-hairline px-2 py-1 hover:bg-accent disabled:opacity-50";
// The chosen connection type is marked like a selected row, with the accent's border.
const choiceClass = "aria-checked:border-agent aria-checked:bg-accent aria-checked:text-accent-foreground aria-checked:font-medium";
const emptyForm: McpServerForm = { type: "url", name: "", url: "", executable: "", arguments: "", config: "" };

function AddServerDialog({ bot, section, onClose, onSaved }: { bot: string; section: Section; onClose(): void; onSaved(list: BotMcpServer[]): void }) {
  const [form, setForm] = useState(emptyForm);
  const [review, setReview] = useState<{ config: string; answer: BotMcpReview } | null>(null);
  const busy = section.busy;
  const [error, setError] = useState<string | null>(null);
  const config = mcpConfigOf(form);
  const run = (body: () => Promise<void>) =>
    section.run(async () => {
      setError(null);
      try {
        await body();
      } catch (e) {
        setError(errorMessage(e));
      }
    });
  const set = (extra: Partial<McpServerForm>) => setForm((f) => ({ ...f, ...extra }));
  const field = "rounded-md border border-hairline px-2 py-1 disabled:opacity-50";
  return (
    <BotDialog title={review ? copy.reviewTitle : copy.addTitle} description={review ? copy.reviewHint : copy.addHint} onClose={busy ? undefined : onClose}>
      {review === null ? (
        <div className="flex flex-col gap-2">
          {/* The connection type and every field wait while the review runs. */}
          <fieldset disabled={busy} className="flex min-w-0 flex-col gap-2">
            <div role="radiogroup" aria-label="Connection type" className="flex gap-1">
              {(["url", "command", "json"] as McpConnectionType[]).map((t) => (
                <button key={t} type="button" role="radio" aria-checked={form.type === t} onClick={() => set({ type: t })} className={`${button} ${choiceClass}`}>
                  {copy.types[t]}
                </button>
              ))}
            </div>
            {form.type !== "json" && (
              <label className="flex flex-col gap-1">
                {copy.name}
                <input aria-label={copy.name} value={form.name} maxLength={40} placeholder="docs" onChange={(e) => set({ name: e.target.value })} className={field} />
                <span className="text-meta text-muted-foreground">{copy.nameHint}</span>
              </label>
            )}
            {form.type === "url" && (
              <label className="flex flex-col gap-1">
                {copy.url}
                <input value={form.url} placeholder="https://mcp.example.com/mcp" onChange={(e) => set({ url: e.target.value })} className={field} />
              </label>
            )}
            {form.type === "command" && (
              <>
                <label className="flex flex-col gap-1">
                  {copy.executable}
                  <input value={form.executable} placeholder="my-mcp-server" onChange={(e) => set({ executable: e.target.value })} className={field} />
                </label>
                <label className="flex flex-col gap-1">
                  {copy.arguments}
                  <textarea aria-label={copy.arguments} rows={3} value={form.arguments} placeholder="--stdio" onChange={(e) => set({ arguments: e.target.value })} className={field} />
                  <span className="text-meta text-muted-foreground">{copy.argumentsHint}</span>
                </label>
              </>
            )}
            {form.type === "json" && (
              <label className="flex flex-col gap-1">
                {copy.config}
                <textarea aria-label={copy.config} rows={7} value={form.config} placeholder={copy.configPlaceholder} onChange={(e) => set({ config: e.target.value })} className={`${field} font-mono`} />
                <span className="text-meta text-muted-foreground">{copy.configHint}</span>
              </label>
            )}
          </fieldset>
          {error !== null && <p role="alert" className="text-destructive">{error}</p>}
          <div className="flex justify-end gap-2">
            <button type="button" disabled={busy} onClick={onClose} className={button}>
              {copy.cancel}
            </button>
            <button
              type="button"
              disabled={busy || config === null}
              onClick={() =>
                void run(async () => {
                  if (config !== null) setReview({ config, answer: await botsApi.mcpReview(bot, config) });
                })
              }
              className={button}
            >
              {copy.review}
            </button>
          </div>
        </div>
      ) : (
        <div className="flex flex-col gap-2">
          <ul className="flex flex-col gap-1">
            {review.answer.servers.map((s) => (
              <li key={s.name}>
                <span className="font-medium">{s.name}</span> <span className="font-mono text-meta">{s.target}</span>
                {review.answer.replacing.includes(s.name) && <p className="text-meta text-muted-foreground">{copy.replaces}</p>}
              </li>
            ))}
          </ul>
          {error !== null && <p role="alert" className="text-destructive">{error}</p>}
          <div className="flex justify-end gap-2">
            <button type="button" disabled={busy} onClick={() => setReview(null)} className={button}>
              {copy.back}
            </button>
            <button type="button" disabled={busy} onClick={() => void run(async () => onSaved(await botsApi.mcpAddReviewed(bot, review.config, review.answer.digest)))} className={button}>
              {copy.save}
            </button>
          </div>
        </div>
      )}
    </BotDialog>
  );
}

/** "Test connection" with its polite result and, after a connected test, the server's tools. */
function TestRow(props: { bot: string; server: BotMcpServer; probe: BotMcpProbe | undefined; onProbe(p: BotMcpProbe): void; section: Section }) {
  const { bot, server, probe, onProbe, section } = props;
  const [testing, setTesting] = useState(false);
  const test = () =>
    section.run(async () => {
      setTesting(true);
      try {
        onProbe(await botsApi.mcpProbe(bot, server.name));
      } catch {
        onProbe({ status: "failed", message: copy.testFailedCall });
      } finally {
        setTesting(false);
      }
    });
  return (
    <div className="flex flex-col gap-1">
      <div className="flex items-center gap-2">
        <button
          type="button"
          aria-label={copy.testLabel(server.name)}
          title={server.kind === "command" ? copy.testStarts : undefined}
          disabled={section.busy}
          onClick={() => void test()}
          className={button}
        >
          {testing ? copy.testing : copy.test}
        </button>
        <span aria-live="polite" className={probe?.status === "failed" ? "text-destructive" : "text-muted-foreground"}>
          {probe === undefined ? copy.notTested : probe.status === "connected" ? copy.connected(probe.tools.length) : probe.message}
        </span>
      </div>
      {probe?.status === "connected" && probe.tools.length > 0 && (
        <details>
          <summary>{copy.availableTools}</summary>
          <ul aria-label={copy.availableTools} className="font-mono text-meta">
            {probe.tools.map((t) => (
              <li key={t}>{t}</li>
            ))}
          </ul>
        </details>
      )}
    </div>
  );
}

function ServerDialog(props: {
  bot: string;
  server: BotMcpServer;
  probe: BotMcpProbe | undefined;
  onProbe(p: BotMcpProbe): void;
  onRemoved(list: BotMcpServer[]): void;
  onClose(): void;
  returnFocus(): HTMLElement | null;
  section: Section;
}) {
  const { bot, server, probe, section } = props;
  const busy = section.busy;
  const [confirming, setConfirming] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const remove = () =>
    section.run(async () => {
      setError(null);
      try {
        props.onRemoved(await botsApi.mcpRemove(bot, server.name));
      } catch (e) {
        setError(`${copy.removeFailed}: ${errorMessage(e)}`);
      }
    });
  return (
    <BotDialog
      title={server.name}
      description={server.kind === "command" ? copy.commandTestHint : copy.urlTestHint}
      onClose={busy ? undefined : props.onClose}
      returnFocus={props.returnFocus}
    >
      <div className="flex flex-col gap-2">
        <p className="font-mono text-meta">{server.kind === "command" ? copy.starts(server.target) : copy.calls(server.target)}</p>
        <TestRow bot={bot} server={server} probe={probe} onProbe={props.onProbe} section={section} />
        <McpServerRule bot={bot} server={server.name} suggestions={probe?.status === "connected" ? probe.tools : []} section={section} />
        {error !== null && <p role="alert" className="text-destructive">{error}</p>}
        {confirming ? (
          <div className="flex items-center gap-2">
            <span>{copy.confirmRemove(server.name)}</span>
            <button type="button" disabled={busy} onClick={() => setConfirming(false)} className={button}>
              {copy.cancel}
            </button>
            <button type="button" disabled={busy} onClick={() => void remove()} className={button}>
              {copy.removeButton}
            </button>
          </div>
        ) : (
          <div className="flex justify-between">
            <button type="button" disabled={busy} onClick={() => setConfirming(true)} className={button}>
              {copy.removeButton}
            </button>
            <button type="button" disabled={busy} onClick={props.onClose} className={button}>
              {copy.close}
            </button>
          </div>
        )}
      </div>
    </BotDialog>
  );
}

/** The bot's servers, read once; a failed read is said in a toast and in place. A new list of
 * servers drops the test results, which were of the servers before it. */
function useMcpServers(bot: string) {
  const section = useSection();
  const [servers, setList] = useState<BotMcpServer[] | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [probes, setProbes] = useState<Record<string, BotMcpProbe>>({});
  const setServers = useCallback((list: BotMcpServer[]) => {
    setList(list);
    setProbes({});
  }, []);
  const read = useCallback(() => {
    botsApi.mcpServers(bot).then(setServers, (e) => {
      toast.error(copy.loadFailed, { description: errorMessage(e) });
      setLoadError(`${copy.loadFailed}: ${errorMessage(e)}`);
    });
  }, [bot, setServers]);
  useEffect(read, [read]);
  const probed = (name: string, probe: BotMcpProbe) => setProbes((all) => ({ ...all, [name]: probe }));
  return { servers, setServers, loadError, probes, probed, section };
}

/** The details row: the count, and a dialog listing the servers with their tests. */
export function McpServersRow({ bot }: { bot: string }) {
  const { servers, setServers, loadError, probes, probed, section } = useMcpServers(bot);
  const busy = section.busy;
  const [open, setOpen] = useState(false);
  const [adding, setAdding] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const rowRef = useRef<HTMLButtonElement>(null);
  const remove = (name: string) =>
    section.run(async () => {
      setError(null);
      try {
        setServers(await botsApi.mcpRemove(bot, name));
      } catch (e) {
        setError(`${copy.removeFailed}: ${errorMessage(e)}`);
      }
    });
  return (
    <>
      <DetailRow label={copy.title} summary={servers === null ? copy.loading : copy.configured(servers.length)} onOpen={() => setOpen(true)} buttonRef={rowRef} />
      {open && !adding && (
        <BotDialog title={copy.title} description={copy.rowHint} onClose={busy ? undefined : () => setOpen(false)} returnFocus={() => rowRef.current}>
          {loadError !== null && <p role="alert" className="text-destructive">{loadError}</p>}
          {servers !== null && servers.length === 0 && <p className="text-muted-foreground">{copy.none}</p>}
          {servers !== null && servers.length > 0 && (
            <ul aria-label={copy.title} className="flex flex-col gap-1">
              {servers.map((s) => (
                <li key={s.name} className="flex flex-col gap-1 rounded-md border border-hairline p-2">
                  <div className="flex items-center gap-2">
                    <span className="min-w-0 flex-1">
                      <span className="block truncate font-medium">{s.name}</span>
                      <span className="block truncate font-mono text-meta text-muted-foreground">{s.kind === "command" ? copy.starts(s.target) : copy.calls(s.target)}</span>
                    </span>
                    <button type="button" aria-label={copy.remove(s.name)} disabled={busy} onClick={() => void remove(s.name)} className="rounded p-1 hover:bg-accent disabled:opacity-50">
                      <Trash2 size={14} aria-hidden />
                    </button>
                  </div>
                  <TestRow bot={bot} server={s} probe={probes[s.name]} onProbe={(p) => probed(s.name, p)} section={section} />
                </li>
              ))}
            </ul>
          )}
          {error !== null && <p role="alert" className="text-destructive">{error}</p>}
          <div className="flex justify-end gap-2">
            <button type="button" disabled={busy} onClick={() => setOpen(false)} className={button}>
              {copy.done}
            </button>
            <button type="button" disabled={busy} onClick={() => setAdding(true)} className={button}>
              {copy.add}
            </button>
          </div>
        </BotDialog>
      )}
      {adding && (
        <AddServerDialog
          bot={bot}
          section={section}
          onClose={() => setAdding(false)}
          onSaved={(list) => {
            setServers(list);
            setAdding(false);
          }}
        />
      )}
    </>
  );
}

export function McpServersInline({ bot }: { bot: string }) {
  const { servers, setServers, loadError, probes, probed, section } = useMcpServers(bot);
  const [adding, setAdding] = useState(false);
  const [open, setOpen] = useState<string | null>(null);
  const opener = useRef<HTMLElement | null>(null);
  const shown = servers?.find((s) => s.name === open);
  const label = (s: BotMcpServer) => {
    const probe = probes[s.name];
    if (probe) return probe.status === "connected" ? copy.tested : copy.testFailed;
    return s.kind === "command" ? copy.local : copy.http;
  };
  return (
    <section aria-label={copy.title} className="flex flex-col gap-1">
      <div className="flex items-center gap-2">
        <h3 className="font-medium">
          {copy.title} {servers !== null && <span className="text-muted-foreground">{servers.length}</span>}
        </h3>
        <button type="button" aria-label={copy.add} title={copy.add} disabled={section.busy} className="ml-auto rounded p-1 hover:bg-accent disabled:opacity-50" onClick={() => setAdding(true)}>
          <Plus size={14} aria-hidden />
        </button>
      </div>
      {loadError !== null && <p role="alert" className="text-destructive">{loadError}</p>}
      {servers === null && loadError === null && <p className="text-muted-foreground">{copy.loading}</p>}
      {servers !== null && servers.length === 0 && <p className="text-muted-foreground">{copy.inlineNone}</p>}
      {servers !== null && servers.length > 0 && (
        <ul className="flex flex-col">
          {servers.map((s) => (
            <li key={s.name}>
              <button
                type="button"
                disabled={section.busy}
                onClick={(e) => {
                  opener.current = e.currentTarget;
                  setOpen(s.name);
                }}
                className="flex w-full items-center gap-2 rounded-md px-1 py-1 text-left hover:bg-accent">
                {s.kind === "command" ? <SquareTerminal size={14} aria-hidden /> : <Globe size={14} aria-hidden />}
                <span className="min-w-0 flex-1 truncate">{s.name}</span>
                <span className="text-meta text-muted-foreground">{label(s)}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
      {adding && (
        <AddServerDialog
          bot={bot}
          section={section}
          onClose={() => setAdding(false)}
          onSaved={(list) => {
            setServers(list);
            setAdding(false);
          }}
        />
      )}
      {shown && (
        <ServerDialog
          bot={bot}
          server={shown}
          probe={probes[shown.name]}
          onProbe={(p) => probed(shown.name, p)}
          onRemoved={(list) => {
            setServers(list);
            setOpen(null);
          }}
          onClose={() => setOpen(null)}
          returnFocus={() => opener.current}
          section={section}
        />
      )}
    </section>
  );
}
