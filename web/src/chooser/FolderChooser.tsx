// The folder chooser the page draws where the program has no window: a path field that completes
// folder names, the places (home, then recently chosen folders) and the folders of the chosen
// place, fed by the program's folder listing. A link is shown but never opened. As a save chooser it
// adds the file's name under the folders and asks before a file there is replaced.
import { ArrowUp, Folder, House, Link } from "lucide-react";
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { commands, type FolderListing, type Subfolder } from "../bindings/commands";
import { errorMessage } from "../ipc/error-message";
import { readTexts, writeTexts } from "../lib/storage";
import { uiCopy } from "../lib/ui-copy";
import { buttonClass, ConfirmDialog, destructiveButtonClass, FormDialog, inputClass, primaryButtonClass } from "../workspace/dialogs/dialog-frame";
import { complete, completions, fileNameProblem, joinPath, places, remember, typedParts } from "./chooser-logic";
import { focusHistory, returnTarget } from "./chooser-store";

const c = uiCopy.folderChooser;
const RECENT_KEY = "vesk-ide.chooser.recent";
const SHOWN_MATCHES = 8;

/** The listing of `path`, or the sentence saying why there is none. */
async function listFolder(path: string, hidden: boolean): Promise<{ listing: FolderListing } | { error: string }> {
  try {
    const result = await commands.dialogSubfolders(path, hidden);
    return result.status === "ok" ? { listing: result.data } : { error: result.error.message };
  } catch (failure) {
    return { error: errorMessage(failure) };
  }
}

/** A save chooser's file name and the program that takes the chosen path. */
export type SaveMode = {
  name: string;
  /** "exists" when a file is there and `replace` is false; throws the reason a path is refused. */
  submit(path: string, replace: boolean): Promise<"chosen" | "exists" | "cancelled">;
};

export default function FolderChooser({ onAnswer, save }: { onAnswer(path: string | null): void; save?: SaveMode }) {
  const [recent] = useState(() => readTexts(RECENT_KEY));
  // The control that opened the chooser gets the keyboard back, whether it answers or is cancelled.
  const [openers] = useState(focusHistory);
  const [name, setName] = useState(save?.name ?? "");
  const [nameError, setNameError] = useState<string | null>(null);
  const [replacing, setReplacing] = useState<{ folder: string } | null>(null);
  const [saving, setSaving] = useState(false);
  const [hidden, setHidden] = useState(false);
  const [typed, setTyped] = useState("");
  const [listing, setListing] = useState<FolderListing | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(true);
  // The folders of the folder being typed in, for completion.
  const [typedFolder, setTypedFolder] = useState<{ key: string; folders: Subfolder[] } | null>(null);
  const latest = useRef(0);

  const open = async (path: string, showHidden = hidden): Promise<FolderListing | null> => {
    const ticket = ++latest.current;
    setLoading(true);
    const answer = await listFolder(path, showHidden);
    if (ticket !== latest.current) return null;
    setLoading(false);
    if ("error" in answer) {
      setError(answer.error);
      return null;
    }
    setError(null);
    setListing(answer.listing);
    setTyped(answer.listing.path);
    setTypedFolder({ key: `${answer.listing.path}\n${showHidden}`, folders: answer.listing.folders });
    return answer.listing;
  };

  useEffect(() => {
    void (async () => {
      // The most recent place first; home when it is gone.
      if (recent.length > 0 && (await open(recent[0]))) return;
      await open("");
    })();
  }, []); // once, when the chooser opens

  const parts = typedParts(typed);
  const hiddenForTyped = hidden || (parts?.prefix.startsWith(".") ?? false);
  const typedKey = parts ? `${parts.folder}\n${hiddenForTyped}` : null;
  useEffect(() => {
    if (!parts || typedKey === null || typedFolder?.key === typedKey) return;
    let current = true;
    void listFolder(parts.folder, hiddenForTyped).then((answer) => {
      if (current) setTypedFolder({ key: typedKey, folders: "listing" in answer ? answer.listing.folders : [] });
    });
    return () => {
      current = false;
    };
  }, [typedKey]); // the typed folder alone decides what to read

  const typedFolders = typedFolder?.key === typedKey ? typedFolder.folders : [];
  const matches = useMemo(() => {
    if (!parts || !listing || typed === listing.path) return [];
    return completions(typedFolders, parts.prefix).slice(0, SHOWN_MATCHES);
  }, [parts, listing, typed, typedFolders]);
  const offered = useMemo(() => (listing ? places(listing.home, recent, c.home) : []), [listing, recent]);

  const choose = async () => {
    const trimmed = typed.length > 1 ? typed.replace(/\/+$/, "") : typed;
    const target = listing && trimmed === listing.path ? listing : await open(typed);
    if (!target) return;
    if (!save) {
      writeTexts(RECENT_KEY, remember(recent, target.path));
      onAnswer(target.path);
      return;
    }
    const problem = fileNameProblem(name);
    if (problem) {
      setNameError(c.nameProblem[problem]);
      return;
    }
    await saveAt(target.path, false);
  };

  const saveAt = async (folder: string, replace: boolean) => {
    if (!save) return;
    const path = joinPath(folder, name);
    setReplacing(null);
    setSaving(true);
    try {
      if ((await save.submit(path, replace)) === "exists") {
        setReplacing({ folder });
        return;
      }
      writeTexts(RECENT_KEY, remember(recent, folder));
      onAnswer(path);
    } catch (failure) {
      setNameError(errorMessage(failure));
    } finally {
      setSaving(false);
    }
  };

  const onPathKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") {
      event.preventDefault();
      void open(typed);
    } else if (event.key === "Tab" && !event.shiftKey) {
      const completed = complete(typed, typedFolders);
      if (completed !== typed) {
        event.preventDefault();
        setTyped(completed);
      }
    }
  };

  return (
    <FormDialog title={save ? c.saveTitle : c.title} description={save ? c.saveDescription : c.description} onClose={() => onAnswer(null)} wide
      returnFocus={() => returnTarget(openers)}>
      <div className="flex flex-col gap-1.5">
        <label htmlFor="folder-chooser-path" className="text-ui font-medium">{c.path}</label>
        <input id="folder-chooser-path" className={`${inputClass} font-mono`} value={typed} autoFocus={!save} spellCheck={false}
          autoCapitalize="off" autoComplete="off" aria-describedby="folder-chooser-hint" aria-invalid={error !== null}
          onChange={(event) => setTyped(event.target.value)} onKeyDown={onPathKey} />
        {matches.length > 0 && parts && (
          <ul aria-label={c.matching} className="flex flex-wrap gap-1">
            {matches.map((name) => (
              <li key={name}>
                <button type="button" className="rounded border px-1.5 py-0.5 font-mono text-meta hover:bg-accent"
                  onClick={() => void open(joinPath(parts.folder, name))}>{name}</button>
              </li>
            ))}
          </ul>
        )}
        {error ? (
          <p id="folder-chooser-hint" role="alert" className="text-meta text-destructive">{error}</p>
        ) : (
          <p id="folder-chooser-hint" className="text-meta text-muted-foreground">{c.pathHint}</p>
        )}
      </div>
      {/* Never shorter than the list's least height, so that at a large page zoom the dialog scrolls
          instead of the buttons below sliding over the list. */}
      <div className="flex min-h-[min(14rem,25vh)] flex-1 gap-3">
        <nav aria-label={c.places} className="flex w-40 shrink-0 flex-col gap-0.5 overflow-y-auto">
          {offered.map((place) => (
            <button key={place.path} type="button" title={place.path} aria-current={listing?.path === place.path ? "location" : undefined}
              className="flex items-center gap-1.5 truncate rounded px-2 py-1 text-left text-ui hover:bg-accent aria-[current]:bg-accent"
              onClick={() => void open(place.path)}>
              {place.path === listing?.home ? <House size={14} /> : <Folder size={14} />}
              <span className="truncate">{place.label}</span>
            </button>
          ))}
        </nav>
        <section aria-label={listing ? c.foldersIn(listing.path) : c.loading} aria-busy={loading}
          className="flex min-h-[min(14rem,25vh)] min-w-0 flex-1 flex-col overflow-y-auto rounded-md border">
          {listing?.parent && (
            <button type="button" className="flex items-center gap-1.5 px-2 py-1 text-left text-ui text-muted-foreground hover:bg-accent"
              onClick={() => void open(listing.parent as string)}>
              <ArrowUp size={14} /> {c.up}
            </button>
          )}
          <ul className="flex flex-col">
            {listing?.folders.map((folder) => (
              <li key={folder.name}>
                {folder.link ? (
                  <span title={c.link} aria-disabled="true" className="flex items-center gap-1.5 px-2 py-1 text-ui text-muted-foreground">
                    <Link size={14} /> {folder.name} <span className="sr-only">({c.linkMark})</span>
                  </span>
                ) : (
                  <button type="button" className="flex w-full items-center gap-1.5 px-2 py-1 text-left text-ui hover:bg-accent"
                    onClick={() => void open(joinPath(listing.path, folder.name))}>
                    <Folder size={14} /> {folder.name}
                  </button>
                )}
              </li>
            ))}
          </ul>
          {listing && !loading && listing.folders.length === 0 && <p className="px-2 py-1 text-meta text-muted-foreground">{c.empty}</p>}
          {listing?.truncated && <p className="px-2 py-1 text-meta text-muted-foreground">{c.truncated(listing.folders.length)}</p>}
          {loading && !listing && <p className="px-2 py-1 text-meta text-muted-foreground">{c.loading}</p>}
        </section>
      </div>
      {save && (
        <div className="flex flex-col gap-1.5">
          <label htmlFor="save-chooser-name" className="text-ui font-medium">{c.fileName}</label>
          <input id="save-chooser-name" className={`${inputClass} font-mono`} value={name} autoFocus spellCheck={false}
            autoCapitalize="off" autoComplete="off" aria-describedby="save-chooser-name-message" aria-invalid={nameError !== null}
            onChange={(event) => {
              setName(event.target.value);
              setNameError(null);
            }}
            onKeyDown={(event) => {
              if (event.key !== "Enter") return;
              event.preventDefault();
              void choose();
            }} />
          {nameError && <p id="save-chooser-name-message" role="alert" className="text-meta text-destructive">{nameError}</p>}
        </div>
      )}
      {replacing && (
        <ConfirmDialog title={c.saveTitle} body={c.exists(name, replacing.folder)} onClose={() => setReplacing(null)}>
          <button type="button" className={buttonClass} onClick={() => setReplacing(null)}>{c.keep}</button>
          <button type="button" className={destructiveButtonClass} onClick={() => void saveAt(replacing.folder, true)}>{c.replace}</button>
        </ConfirmDialog>
      )}
      <div className="flex items-center justify-between gap-2">
        <label className="flex items-center gap-2 text-ui">
          <input type="checkbox" checked={hidden} onChange={(event) => {
            setHidden(event.target.checked);
            void open(listing?.path ?? typed, event.target.checked);
          }} />
          {c.showHidden}
        </label>
        <div className="flex gap-2">
          <button type="button" className={buttonClass} onClick={() => onAnswer(null)}>{c.cancel}</button>
          <button type="button" className={primaryButtonClass} disabled={(loading && !listing) || saving} onClick={() => void choose()}>
            {save ? (saving ? c.saving : c.save) : c.choose}
          </button>
        </div>
      </div>
    </FormDialog>
  );
}
