// The Files tab of a bot's work panel: the bot's instructions, memory and memory topics, which the
// person edits, and the read-only reports saved from chat replies. A save sends the revision the
// edit started from, so a file changed on disk meanwhile is refused and the draft stays; drafts
// live in a window-wide store, so switching bots and back keeps them.
import { ArrowLeft, BookOpen, Brain, FileText, NotebookText, RefreshCw } from "lucide-react";
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import type { BotHomeDocument, BotHomeFailure, BotHomeFile, BotHomeIndex } from "../../bindings/commands";
import { commands } from "../../ipc/bindings";
import { BotMarkdown } from "../conversation/BotMarkdown";
import { useBotsStore } from "../page/bots-store";
import { BotAvatar } from "../shared/BotAvatar";
import { buttonClass, primaryButtonClass } from "../../workspace/dialogs/dialog-frame";
import { botFilesCopy as t } from "./bot-files-copy";
import { draftKey, draftSlot, useBotFilesStore } from "./bot-files-store";

/** The event a saved report announces on the window, with the bot's id as detail. */
export const REPORT_SAVED_EVENT = "vesk-bot-report-saved";

/** "release-checks" → "Release checks". */
export function reportTitle(name: string): string {
  const spaced = name.replace(/-/g, " ");
  return spaced.charAt(0).toUpperCase() + spaced.slice(1);
}

// The row of a document in the list: a report has one row for all its versions.
const rowKey = (file: BotHomeFile) => (file.kind === "report" ? `report:${file.name}` : draftKey(file));

function saveFailureText(file: BotHomeFile, failure: BotHomeFailure): string {
  switch (failure.kind) {
    case "conflict":
      return t.conflict;
    case "tooLarge":
      return t.tooLarge;
    case "invalidRequest":
      return file.kind === "instructions" ? t.instructionsLength : t.saveFailed;
    default:
      return t.saveFailed;
  }
}

const sectionClass = "flex flex-col gap-1";
const headingClass = "flex items-center justify-between text-meta font-medium uppercase text-muted-foreground";
const rowClass = "flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-left text-ui hover:bg-accent";

export function BotFilesPanel({ botId }: { botId: string }) {
  const opened = useBotFilesStore((s) => s.lastOpened[botId] ?? null);
  const setLastOpened = useBotFilesStore((s) => s.setLastOpened);
  const [index, setIndex] = useState<BotHomeIndex | null>(null);
  const [listing, setListing] = useState<"reading" | "ready" | "failed">("reading");
  const [focusKey, setFocusKey] = useState<string | null>(null);
  // The bot's name and colour: from the loaded list, else read for this panel.
  const listed = useBotsStore((s) => s.bots?.find((b) => b.id === botId));
  const [read, setRead] = useState<{ id: string; name: string; color: string } | null>(null);
  const bot = listed ?? (read?.id === botId ? read : null);
  const generation = useRef(0);

  useEffect(() => {
    let current = true;
    void commands.botsGet(botId).then((result) => {
      if (current && result.status === "ok" && result.data) setRead({ id: botId, name: result.data.name, color: result.data.color });
    });
    return () => {
      current = false;
    };
  }, [botId]);

  const list = useCallback(async () => {
    const mine = ++generation.current;
    setListing("reading");
    const result = await commands.botsHomeList(botId);
    if (mine !== generation.current) return;
    if (result.status === "ok") {
      setIndex(result.data);
      setListing("ready");
    } else {
      setListing("failed");
    }
  }, [botId]);

  useEffect(() => {
    void list();
  }, [list]);

  useEffect(() => {
    const saved = (event: Event) => {
      if ((event as CustomEvent).detail === botId) void list();
    };
    window.addEventListener(REPORT_SAVED_EVENT, saved);
    return () => window.removeEventListener(REPORT_SAVED_EVENT, saved);
  }, [botId, list]);

  if (opened) {
    return (
      <DocumentView
        key={draftKey(opened)}
        botId={botId}
        file={opened}
        index={index}
        onOpen={(file) => setLastOpened(botId, file)}
        onBack={() => {
          setFocusKey(rowKey(opened));
          setLastOpened(botId, null);
        }}
      />
    );
  }
  return (
    <FileList
      botId={botId}
      bot={bot}
      index={index}
      listing={listing}
      focusKey={focusKey}
      onRefresh={() => void list()}
      onOpen={(file) => setLastOpened(botId, file)}
    />
  );
}

function FileList({
  botId,
  bot,
  index,
  listing,
  focusKey,
  onRefresh,
  onOpen,
}: {
  botId: string;
  bot: { name: string; color: string } | null;
  index: BotHomeIndex | null;
  listing: "reading" | "ready" | "failed";
  focusKey: string | null;
  onRefresh: () => void;
  onOpen: (file: BotHomeFile) => void;
}) {
  const root = useRef<HTMLDivElement>(null);
  const ready = index !== null;
  // Coming back from a document focuses its row, or the Instructions tile.
  useEffect(() => {
    if (focusKey === null || !ready) return;
    const rows = root.current?.querySelectorAll<HTMLElement>("[data-file-key]") ?? [];
    const row = Array.from(rows).find((element) => element.dataset.fileKey === focusKey) ?? rows[0];
    row?.focus();
  }, [focusKey, ready]);

  const topics = index?.topics ?? [];
  const reports = index?.reports ?? [];
  const tile = (file: BotHomeFile, icon: ReactNode, title: string, hint: string) => (
    <button
      type="button"
      data-file-key={rowKey(file)}
      className="flex flex-1 flex-col items-start gap-1 rounded-md border border-input p-2 text-left hover:bg-accent"
      onClick={() => onOpen(file)}
    >
      {icon}
      <span className="text-ui font-medium">{title}</span>
      <span className="text-meta text-muted-foreground">{hint}</span>
    </button>
  );

  return (
    <div ref={root} className="flex flex-col gap-4 p-3">
      <div className="flex items-center gap-2 rounded-md border border-input p-2">
        <BotAvatar name={bot?.name ?? t.cardTitle} seed={botId} color={bot?.color ?? "graphite"} size="sm" />
        <div className="flex min-w-0 flex-1 flex-col">
          <span className="truncate text-ui font-medium">{bot?.name ?? t.cardTitle}</span>
          <span className="text-meta text-muted-foreground">{t.cardSubtitle}</span>
        </div>
        <button type="button" className={buttonClass} aria-label={t.refresh} title={t.refresh} onClick={onRefresh}>
          <RefreshCw aria-hidden className="size-4" />
        </button>
      </div>
      <section className={sectionClass} aria-label={t.coreDocuments}>
        <h3 className={headingClass}>{t.coreDocuments}</h3>
        <div className="flex gap-2">
          {tile({ kind: "instructions" }, <BookOpen aria-hidden className="size-4" />, t.instructions, t.instructionsHint)}
          {tile({ kind: "memory" }, <Brain aria-hidden className="size-4" />, t.memory, t.memoryHint)}
        </div>
      </section>
      {listing === "reading" && <p role="status">{t.reading}</p>}
      {listing === "failed" && <p role="alert">{t.listFailed}</p>}
      <section className={sectionClass} aria-label={t.topics}>
        <h3 className={headingClass}>
          <span>{t.topics}</span>
          <span>{topics.length}</span>
        </h3>
        {topics.length === 0 ? (
          <p className="text-meta text-muted-foreground">{t.noTopics}</p>
        ) : (
          topics.map((topic) => (
            <button
              key={topic.name}
              type="button"
              data-file-key={rowKey({ kind: "topic", name: topic.name })}
              className={rowClass}
              onClick={() => onOpen({ kind: "topic", name: topic.name })}
            >
              <NotebookText aria-hidden className="size-4 shrink-0" />
              <span className="truncate">{topic.title}</span>
            </button>
          ))
        )}
      </section>
      <section className={sectionClass} aria-label={t.reports}>
        <h3 className={headingClass}>
          <span>{t.reports}</span>
          <span>{reports.length}</span>
        </h3>
        {reports.length === 0 ? (
          <p className="text-meta text-muted-foreground">{t.noReports}</p>
        ) : (
          reports.map((report) => {
            const file: BotHomeFile = { kind: "report", name: report.name, version: report.versions[0] };
            return (
              <button key={report.name} type="button" data-file-key={rowKey(file)} className={rowClass} onClick={() => onOpen(file)}>
                <FileText aria-hidden className="size-4 shrink-0" />
                <span className="min-w-0 flex-1 truncate">{reportTitle(report.name)}</span>
                <span className="text-meta text-muted-foreground">{t.version(report.versions[0])}</span>
              </button>
            );
          })
        )}
      </section>
    </div>
  );
}

function documentTitle(file: BotHomeFile, index: BotHomeIndex | null): { title: string; subtitle: string } {
  switch (file.kind) {
    case "instructions":
      return { title: t.instructions, subtitle: "INSTRUCTIONS.md" };
    case "memory":
      return { title: t.memory, subtitle: "MEMORY.md" };
    case "topic":
      return { title: index?.topics.find((topic) => topic.name === file.name)?.title ?? reportTitle(file.name), subtitle: `${file.name}.md` };
    case "report":
      return { title: reportTitle(file.name), subtitle: t.published };
  }
}

function DocumentView({
  botId,
  file,
  index,
  onOpen,
  onBack,
}: {
  botId: string;
  file: BotHomeFile;
  index: BotHomeIndex | null;
  onOpen: (file: BotHomeFile) => void;
  onBack: () => void;
}) {
  const editable = file.kind !== "report";
  const draft = useBotFilesStore((s) => s.drafts[draftSlot(botId, file)]);
  const store = useBotFilesStore.getState;
  const [doc, setDoc] = useState<BotHomeDocument | null>(() => store().draft(botId, file)?.base ?? null);
  const [reading, setReading] = useState<"reading" | "ready" | "failed">(doc ? "ready" : "reading");
  const [mode, setMode] = useState<"edit" | "preview">(editable ? "edit" : "preview");
  const [saving, setSaving] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const [failureReason, setFailureReason] = useState<string | null>(null);
  const [latest, setLatest] = useState<BotHomeDocument | null>(null);
  const { title, subtitle } = documentTitle(file, index);

  // Without a draft the fresh copy replaces the view; with one it is shown beside the draft.
  const read = async () => {
    if (!doc) setReading("reading");
    const result = await commands.botsHomeRead(botId, file);
    if (result.status !== "ok") {
      if (!doc) setReading("failed");
      // Under the plain sentence, the home's own one, when it has one, says what stood in the way (a
      // link met on it).
      setFailure(t.readFailed);
      setFailureReason(result.error.message ?? null);
      return;
    }
    if (store().draft(botId, file)) {
      setLatest(result.data);
      return;
    }
    setDoc(result.data);
    setReading("ready");
    setFailureReason(null);
    setFailure(null);
  };

  useEffect(() => {
    if (!doc) void read();
  }, []);

  const base = draft?.base ?? doc;
  const text = draft?.text ?? doc?.text ?? "";
  const dirty = base !== null && text !== base.text;

  const save = async () => {
    if (!editable || !base || saving || text === base.text) return;
    const sentBase = base;
    const sentText = text;
    setSaving(true);
    const result = await commands.botsHomeSave(botId, file, sentBase.revision, sentText);
    setSaving(false);
    if (result.status !== "ok") {
      setFailureReason(null);
      setFailure(saveFailureText(file, result.error));
      return;
    }
    const current = store().draft(botId, file);
    if (current && current.base.revision === sentBase.revision) {
      if (current.text === sentText) store().dropDraft(botId, file);
      else store().setDraft(botId, file, result.data, current.text);
    }
    setDoc(result.data);
    setLatest(null);
    setFailureReason(null);
    setFailure(null);
  };

  const takeLatest = () => {
    if (!latest) return;
    store().dropDraft(botId, file);
    setDoc(latest);
    setLatest(null);
    setFailureReason(null);
    setFailure(null);
    setReading("ready");
  };

  const versions = file.kind === "report" ? (index?.reports.find((report) => report.name === file.name)?.versions ?? [file.version]) : [];
  const icon =
    file.kind === "instructions" ? <BookOpen aria-hidden className="size-4" /> : file.kind === "memory" ? <Brain aria-hidden className="size-4" /> : file.kind === "topic" ? <NotebookText aria-hidden className="size-4" /> : <FileText aria-hidden className="size-4" />;

  return (
    <div className="flex h-full min-h-0 flex-col gap-2 p-3">
      <div className="flex items-center gap-2">
        <button type="button" className={buttonClass} aria-label={t.back} title={t.back} onClick={onBack}>
          <ArrowLeft aria-hidden className="size-4" />
        </button>
        {icon}
        <div className="flex min-w-0 flex-1 flex-col">
          <h3 className="truncate text-ui font-medium">{title}</h3>
          <span className="truncate text-meta text-muted-foreground">{subtitle}</span>
        </div>
        {editable && (
          <>
            <button type="button" className={buttonClass} onClick={() => setMode(mode === "edit" ? "preview" : "edit")}>
              {mode === "edit" ? t.preview : t.edit}
            </button>
            <button type="button" className={dirty ? primaryButtonClass : buttonClass} disabled={!dirty || saving} onClick={() => void save()}>
              {t.save}
            </button>
          </>
        )}
        {file.kind === "report" && versions.length > 1 && (
          <select
            aria-label={t.reportVersion}
            className="h-8 rounded-md border border-input bg-transparent px-2 text-ui"
            value={file.version}
            onChange={(event) => onOpen({ kind: "report", name: file.name, version: Number(event.target.value) })}
          >
            {versions.map((version) => (
              <option key={version} value={version}>
                {t.version(version)}
              </option>
            ))}
          </select>
        )}
      </div>
      {failure && (
        <div role="alert" className="flex items-center gap-2 rounded-md border border-attention/40 p-2">
          <span className="flex flex-1 flex-col">
            <span>{failure}</span>
            {failureReason && <span className="text-meta text-muted-foreground">{failureReason}</span>}
          </span>
          <button type="button" className={buttonClass} onClick={() => void read()}>
            {draft ? t.showLatest : t.reload}
          </button>
        </div>
      )}
      {latest && (
        <section aria-label={t.latestCopy} className="flex max-h-48 flex-col gap-1 overflow-auto rounded-md border border-input p-2">
          <h4 className="text-meta font-medium">{t.latestCopy}</h4>
          <pre className="whitespace-pre-wrap font-mono text-meta">{latest.text}</pre>
          <button type="button" className={buttonClass} onClick={takeLatest}>
            {t.useLatest}
          </button>
        </section>
      )}
      {reading === "reading" && <p role="status">{t.reading}</p>}
      {base &&
        (mode === "edit" ? (
          <textarea
            aria-label={title}
            className="min-h-0 flex-1 resize-none rounded-md border border-input bg-transparent p-2 font-mono text-ui"
            value={text}
            readOnly={saving}
            onChange={(event) => store().setDraft(botId, file, base, event.target.value)}
            onKeyDown={(event) => {
              if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === "s") {
                event.preventDefault();
                void save();
              }
            }}
          />
        ) : (
          <div className="min-h-0 flex-1 overflow-auto text-ui">{text === "" ? <p className="text-muted-foreground">{t.empty}</p> : <div data-selectable className="break-words">
                <BotMarkdown text={text} compactStyle />
              </div>}</div>
        ))}
      {editable && base && (
        <div className="flex justify-between text-meta text-muted-foreground">
          <span>{t.markdown}</span>
          <span role="status">{saving ? t.saving : dirty ? t.unsaved : t.saved}</span>
        </div>
      )}
    </div>
  );
}
