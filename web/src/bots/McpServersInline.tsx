// The Tools tab's MCP servers: the bot's servers with how each is reached and its last test, the
// add dialog (by URL, by command or an imported JSON text, saved only as reviewed) and one
// server's dialog (test connection, removal after a confirmation).
import { Plus } from "lucide-react";
import { useCallback, useEffect, useState } from "react";
import type { BotMcpProbe, BotMcpReview, BotMcpServer } from "../bindings/commands";
import { errorMessage } from "../ipc/error-message";
import { BotDialog } from "./bot-dialogs";
import { botsApi } from "./bots-api";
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
  test: "Test connection",
  connected: (n: number) => `Connected · ${n} tools`,
  availableTools: "Available tools",
  remove: (name: string) => `Remove ${name}`,
  confirmRemove: (name: string) => `Remove ${name} from this bot?`,
  removeFailed: "Could not remove the server",
  close: "Close",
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

const button = "rounded-md border border-hairline px-2 py-1 hover:bg-accent";
const emptyForm: McpServerForm = { type: "url", name: "", url: "", executable: "", arguments: "", config: "" };

function AddServerDialog({ bot, onClose, onSaved }: { bot: string; onClose(): void; onSaved(list: BotMcpServer[]): void }) {
  const [form, setForm] = useState(emptyForm);
  const [review, setReview] = useState<{ config: string; answer: BotMcpReview } | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const config = mcpConfigOf(form);
  const run = async (body: () => Promise<void>) => {
    setBusy(true);
    setError(null);
    try {
      await body();
    } catch (e) {
      setError(errorMessage(e));
    } finally {
      setBusy(false);
    }
  };
  const set = (extra: Partial<McpServerForm>) => setForm((f) => ({ ...f, ...extra }));
  const field = "rounded-md border border-hairline px-2 py-1";
  return (
    <BotDialog title={review ? copy.reviewTitle : copy.addTitle} description={review ? copy.reviewHint : copy.addHint} onClose={busy ? undefined : onClose}>
      {review === null ? (
        <div className="flex flex-col gap-2">
          <div role="radiogroup" aria-label="Connection type" className="flex gap-1">
            {(["url", "command", "json"] as McpConnectionType[]).map((t) => (
              <button key={t} type="button" role="radio" aria-checked={form.type === t} onClick={() => set({ type: t })} className={button}>
                {copy.types[t]}
              </button>
            ))}
          </div>
          {form.type !== "json" && (
            <label className="flex flex-col gap-1">
              {copy.name}
              <input value={form.name} maxLength={40} placeholder="docs" onChange={(e) => set({ name: e.target.value })} className={field} />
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
                <textarea rows={3} value={form.arguments} placeholder="--stdio" onChange={(e) => set({ arguments: e.target.value })} className={field} />
              </label>
            </>
          )}
          {form.type === "json" && (
            <label className="flex flex-col gap-1">
              {copy.config}
              <textarea rows={7} value={form.config} onChange={(e) => set({ config: e.target.value })} className={`${field} font-mono`} />
            </label>
          )}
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

function ServerDialog(props: { bot: string; server: BotMcpServer; probe: BotMcpProbe | undefined; onProbe(p: BotMcpProbe): void; onRemoved(list: BotMcpServer[]): void; onClose(): void }) {
  const { bot, server, probe } = props;
  const [busy, setBusy] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const test = async () => {
    setBusy(true);
    try {
      props.onProbe(await botsApi.mcpProbe(bot, server.name));
    } catch (e) {
      props.onProbe({ status: "failed", message: errorMessage(e) });
    } finally {
      setBusy(false);
    }
  };
  const remove = async () => {
    setBusy(true);
    try {
      props.onRemoved(await botsApi.mcpRemove(bot, server.name));
    } catch (e) {
      setError(`${copy.removeFailed}: ${errorMessage(e)}`);
      setBusy(false);
    }
  };
  return (
    <BotDialog title={server.name} description={server.kind === "command" ? copy.starts(server.target) : copy.calls(server.target)} onClose={busy ? undefined : props.onClose}>
      <div className="flex flex-col gap-2">
        <button type="button" disabled={busy} onClick={() => void test()} className={`${button} self-start`}>
          {copy.test}
        </button>
        {probe?.status === "connected" && (
          <div>
            <p>{copy.connected(probe.tools.length)}</p>
            <ul aria-label={copy.availableTools} className="font-mono text-meta">
              {probe.tools.map((t) => (
                <li key={t}>{t}</li>
              ))}
            </ul>
          </div>
        )}
        {probe?.status === "failed" && <p className="text-destructive">{probe.message}</p>}
        {error !== null && <p role="alert" className="text-destructive">{error}</p>}
        {confirming ? (
          <div className="flex items-center gap-2">
            <span>{copy.confirmRemove(server.name)}</span>
            <button type="button" disabled={busy} onClick={() => void remove()} className={button}>
              {copy.remove(server.name)}
            </button>
            <button type="button" disabled={busy} onClick={() => setConfirming(false)} className={button}>
              {copy.cancel}
            </button>
          </div>
        ) : (
          <div className="flex justify-between">
            <button type="button" disabled={busy} onClick={() => setConfirming(true)} className={button}>
              {copy.remove(server.name)}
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

export function McpServersInline({ bot }: { bot: string }) {
  const [servers, setServers] = useState<BotMcpServer[] | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [probes, setProbes] = useState<Record<string, BotMcpProbe>>({});
  const [adding, setAdding] = useState(false);
  const [open, setOpen] = useState<string | null>(null);
  const read = useCallback(() => {
    botsApi.mcpServers(bot).then(setServers, (e) => setLoadError(`${copy.loadFailed}: ${errorMessage(e)}`));
  }, [bot]);
  useEffect(read, [read]);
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
        <button type="button" aria-label={copy.add} title={copy.add} className="ml-auto rounded p-1 hover:bg-accent" onClick={() => setAdding(true)}>
          <Plus size={14} aria-hidden />
        </button>
      </div>
      {loadError !== null && <p role="alert" className="text-destructive">{loadError}</p>}
      {servers === null && loadError === null && <p className="text-muted-foreground">{copy.loading}</p>}
      {servers !== null && (
        <ul className="flex flex-col">
          {servers.map((s) => (
            <li key={s.name}>
              <button type="button" onClick={() => setOpen(s.name)} className="flex w-full items-center gap-2 rounded-md px-1 py-1 text-left hover:bg-accent">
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
          onProbe={(p) => setProbes((all) => ({ ...all, [shown.name]: p }))}
          onRemoved={(list) => {
            setServers(list);
            setOpen(null);
          }}
          onClose={() => setOpen(null)}
        />
      )}
    </section>
  );
}
