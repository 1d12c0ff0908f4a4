import { useEffect, useState } from "react";
import { commands } from "../ipc/ipc-result";
import { folderChooserCopy } from "../chooser/chooser-copy";
import { toast } from "sonner";
import { errorMessage } from "../ipc/error-message";
import { chooseFolder } from "../ipc/folder-chooser";
import type { AppConfig, CommitMessageAgent, CommitMessageStyle, GitConfig } from "../ipc/types";
import { uiCopy } from "../lib/ui-copy";
import { currentConfig, shortConfigMessage, useConfigStore } from "../stores/config-store";
import { Group, SelectControl, TextAreaControl, type Option } from "./controls";
import type { SaveQueue } from "./save-queue";
import { SETTINGS_TOASTER } from "./TerminalSection";
import { exampleDestination, saveWorktreesFolder } from "./worktrees-folder";

const p = uiCopy.settings.projects;
const TOAST_ID = "worktrees-folder";

const AGENT_OPTIONS: Option<CommitMessageAgent>[] = (["auto", "claude", "codex", "opencode"] as const).map((value) => ({ value, label: p.agents[value] }));
const STYLE_OPTIONS: Option<CommitMessageStyle>[] = (["conventional", "plain", "custom"] as const).map((value) => ({ value, label: p.styles[value] }));

type Props = { tab: string; queue: SaveQueue; disabled: boolean };

export function ProjectsSection({ tab, queue, disabled }: Props) {
  const snapshot = useConfigStore((s) => s.snapshot);
  if (!snapshot) return null;
  if (tab === "git") return <GitTab git={snapshot.config.git} defaults={snapshot.defaults.git} queue={queue} disabled={disabled} />;
  return (
    <Group title={p.location}>
      <WorktreesFolder stored={snapshot.config.worktrees.directory} queue={queue} disabled={disabled} />
    </Group>
  );
}

/** The user's home folder as the back end knows it; null while unknown or when it cannot be read. */
function useHomeFolder(): string | null {
  const [home, setHome] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    // Every listing names the home folder. The root is asked, not "~": the listing refuses a
    // folder that is a link, and a home can be one.
    commands.dialogSubfolders("/", false).then(
      (result) => live && result.status === "ok" && setHome(result.data.home),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);
  return home;
}

function WorktreesFolder({ stored, queue, disabled }: { stored: string | null; queue: SaveQueue; disabled: boolean }) {
  const save = useConfigStore((s) => s.save);
  // The text being edited; null shows the stored value.
  const [edited, setEdited] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const text = edited ?? stored ?? "";
  const wanted = text.trim() === "" ? null : text.trim();
  const home = useHomeFolder();
  const preview = exampleDestination(text, home);

  const commit = async (directory: string | null) => {
    setSaving(true);
    try {
      const undo = await saveWorktreesFolder(queue, currentConfig, save, directory);
      setEdited(null);
      setError(null);
      toast.success(p.saved, {
        id: TOAST_ID,
        toasterId: SETTINGS_TOASTER,
        action: {
          label: p.undo,
          onClick: () => {
            undo().then(
              (outcome) => {
                toast.dismiss(TOAST_ID);
                if (outcome === "restored") toast.success(p.restored, { toasterId: SETTINGS_TOASTER });
                else toast.info(p.changedAgain, { toasterId: SETTINGS_TOASTER });
              },
              (failure: unknown) => {
                toast.dismiss(TOAST_ID);
                toast.error(errorMessage(failure), { toasterId: SETTINGS_TOASTER });
              },
            );
          },
        },
      });
    } catch (failure) {
      setError(shortConfigMessage(errorMessage(failure)));
    } finally {
      setSaving(false);
    }
  };

  const choose = async () => {
    try {
      const folder = await chooseFolder(folderChooserCopy.titles.worktrees);
      if (folder === null) return;
      setEdited(folder);
      await commit(folder);
    } catch (failure) {
      setError(shortConfigMessage(errorMessage(failure)));
    }
  };

  const button = "h-8 rounded-md border border-input px-2 text-ui hover:bg-accent disabled:opacity-50";
  return (
    <div className="flex flex-col gap-3 border-b border-hairline py-3 last:border-b-0">
      <div>
        <label htmlFor="worktrees-directory" className="text-ui font-medium">{p.folder}</label>
        <p className="mt-0.5 text-meta text-muted-foreground">{p.folderHint}</p>
      </div>
      <div className="flex flex-wrap items-center gap-2">
        <input id="worktrees-directory" value={text} placeholder={p.folderPlaceholder} disabled={disabled || saving}
          aria-invalid={error ? true : undefined} aria-describedby={error ? "worktrees-directory-error" : undefined}
          onChange={(event) => {
            setEdited(event.target.value);
            setError(null);
          }}
          className="h-8 min-w-72 flex-1 rounded-md border border-input bg-transparent px-2 font-mono text-ui outline-none focus-visible:ring-1 focus-visible:ring-ring disabled:opacity-50" />
        <button type="button" className={button} disabled={disabled || saving} onClick={() => void choose()}>{p.chooseFolder}</button>
        <button type="button" className={button} disabled={disabled || saving || wanted === stored} onClick={() => void commit(wanted)}>{p.saveFolder}</button>
        {text !== "" && (
          <button type="button" className={button} disabled={disabled || saving} onClick={() => setEdited("")}>{p.useDefault}</button>
        )}
      </div>
      {error && <p id="worktrees-directory-error" role="alert" className="text-meta text-destructive">{error}</p>}
      <div className="text-meta">
        <span className="text-muted-foreground">{p.example}</span>
        <p data-testid="worktrees-example" className={preview === null ? "text-muted-foreground" : "font-mono"} data-selectable>
          {preview ?? p.notAbsolute}
        </p>
      </div>
    </div>
  );
}

function GitTab({ git, defaults, queue, disabled }: { git: GitConfig; defaults: GitConfig; queue: SaveQueue; disabled: boolean }) {
  const change = <K extends keyof GitConfig>(key: K) => (value: GitConfig[K]) =>
    queue.apply((config: AppConfig) => (config.git[key] === value ? config : { ...config, git: { ...config.git, [key]: value } }));
  return (
    <Group title={p.tabs.git}>
      <SelectControl id="git-commit-agent" label={p.commitAgent} hint={p.commitAgentHint} options={AGENT_OPTIONS}
        value={git.commitMessageAgent} defaultValue={defaults.commitMessageAgent} disabled={disabled} onCommit={change("commitMessageAgent")} />
      <SelectControl id="git-commit-style" label={p.commitStyle} hint={p.commitStyleHint} options={STYLE_OPTIONS}
        value={git.commitMessageStyle} defaultValue={defaults.commitMessageStyle} disabled={disabled} onCommit={change("commitMessageStyle")} />
      {git.commitMessageStyle === "custom" && (
        <TextAreaControl id="git-commit-instructions" label={p.instructions} hint={p.instructionsHint} placeholder={p.instructionsPlaceholder}
          value={git.commitMessageInstructions} disabled={disabled} onCommit={change("commitMessageInstructions")} />
      )}
    </Group>
  );
}
