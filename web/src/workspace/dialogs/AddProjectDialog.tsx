import { FolderOpen, FolderPlus, GitBranch, Server } from "lucide-react";
import { folderChooserCopy } from "../../chooser/chooser-copy";
import { useEffect, useState, type ReactNode } from "react";
import { toast } from "sonner";
import { errorMessage } from "../../ipc/error-message";
import { chooseFolder } from "../../ipc/folder-chooser";
import { uiCopy } from "../../lib/ui-copy";
import { useDialogStore } from "../../stores/dialog-store";
import { useHostsStore } from "../../remote/hosts-store";
import { pickedHost, RemoteHostPicker } from "../../remote/RemoteHostPicker";
import { useRemoteTasksStore } from "../../remote/remote-tasks-store";
import { useWorkspaceStore } from "../../stores/workspace-store";
import { buttonClass, Field, Footer, FormDialog, inputClass, primaryButtonClass } from "./dialog-frame";
import { destinationId } from "./targets";

const c = uiCopy.workspaceDialogs;
const a = c.addProject;

const close = () => useDialogStore.getState().askAddProject(false);

/** Asks for a repository on this computer and registers it; runs after the dialog closed. */
async function browseProject(destination: string | null) {
  let path: string | null = null;
  try {
    path = await chooseFolder(folderChooserCopy.titles.project);
    if (path === null) return;
    await useWorkspaceStore.getState().addRepo(path, destination);
  } catch (failure) {
    toast.error(path === null ? uiCopy.errors.generic : uiCopy.errors.notAGitRepo(path), { description: errorMessage(failure) });
  }
}

export default function AddProjectDialog() {
  const given = useDialogStore((s) => destinationId(s.addProjectDestination));
  const activeWorkspaceId = useWorkspaceStore((s) => s.activeWorkspaceId);
  const folders = useWorkspaceStore((s) => s.folders);
  const [step, setStep] = useState<"choose" | "create" | "open" | "clone">("choose");
  const destination = given ?? activeWorkspaceId;
  const destinationName = folders.find((f) => f.id === destination)?.name ?? c.noWorkspace;
  const destinationLine = <p className="text-meta text-muted-foreground">{a.addingTo(destinationName)}</p>;

  if (step === "create") return <CreateStep destination={destination} destinationLine={destinationLine} onBack={() => setStep("choose")} />;
  if (step === "open" || step === "clone") {
    return <RemoteStep kind={step} scopeId={activeWorkspaceId} onBack={() => setStep("choose")} />;
  }
  return (
    <FormDialog title={a.title} description={a.description} onClose={close}>
      {destinationLine}
      <div className="grid gap-2">
        <ChoiceCard icon={<FolderOpen size={18} />} title={a.browse.title} line={a.browse.line}
          onClick={() => {
            close();
            void browseProject(destination);
          }} />
        <ChoiceCard icon={<FolderPlus size={18} />} title={a.create.title} line={a.create.line} onClick={() => setStep("create")} />
        <ChoiceCard icon={<Server size={18} />} title={a.open.title} line={a.open.line} onClick={() => setStep("open")} />
        <ChoiceCard icon={<GitBranch size={18} />} title={a.clone.title} line={a.clone.line} onClick={() => setStep("clone")} />
      </div>
    </FormDialog>
  );
}

function ChoiceCard({ icon, title, line, onClick }: { icon: ReactNode; title: string; line: string; onClick(): void }) {
  return (
    <button type="button" onClick={onClick} className="flex items-start gap-3 rounded-lg border px-3 py-2.5 text-left hover:bg-accent">
      <span className="mt-0.5 text-muted-foreground">{icon}</span>
      <span className="flex flex-col">
        <span className="text-ui font-medium">{title}</span>
        <span className="text-meta text-muted-foreground">{line}</span>
      </span>
    </button>
  );
}

function CreateStep({ destination, destinationLine, onBack }: { destination: string | null; destinationLine: ReactNode; onBack(): void }) {
  const [name, setName] = useState("");
  const [location, setLocation] = useState<string | null>(null);
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const canSubmit = name.trim() !== "" && location !== null && !running;

  const pickLocation = async () => {
    try {
      const chosen = await chooseFolder(folderChooserCopy.titles.location);
      if (chosen !== null) setLocation(chosen);
    } catch (failure) {
      setError(errorMessage(failure));
    }
  };
  const submit = async () => {
    if (!canSubmit || location === null) return;
    setRunning(true);
    setError(null);
    try {
      await useWorkspaceStore.getState().createProject(location, name, destination);
      close();
    } catch (failure) {
      setError(errorMessage(failure));
      setRunning(false);
    }
  };

  return (
    <FormDialog title={a.create.title} description={a.createLine} onClose={running ? undefined : close}>
      {destinationLine}
      <form className="flex flex-col gap-4" onSubmit={(event) => {
        event.preventDefault();
        void submit();
      }}>
        <Field id="add-project-name" label={a.name}>
          <input id="add-project-name" className={inputClass} placeholder={a.namePlaceholder} value={name} autoFocus spellCheck={false}
            onChange={(event) => setName(event.target.value)} />
        </Field>
        <Field id="add-project-location" label={a.location} hint={a.locationHint}>
          <div className="flex items-center gap-2">
            <span id="add-project-location" className={`min-w-0 flex-1 truncate font-mono text-meta ${location ? "" : "text-muted-foreground"}`} title={location ?? undefined}>
              {location ?? a.noFolder}
            </span>
            <button type="button" className={buttonClass} disabled={running} onClick={() => void pickLocation()}>{a.chooseFolder}</button>
          </div>
        </Field>
        {error && <p role="alert" className="text-meta text-destructive">{error}</p>}
        <Footer>
          <button type="button" className={buttonClass} disabled={running} onClick={onBack}>{c.back}</button>
          <button type="submit" className={primaryButtonClass} disabled={!canSubmit}>{a.submit}</button>
        </Footer>
      </form>
    </FormDialog>
  );
}

/** Opens or clones a repository on an SSH host as a background task, filed under the active workspace. */
function RemoteStep({ kind, scopeId, onBack }: { kind: "open" | "clone"; scopeId: string | null; onBack(): void }) {
  const hosts = useHostsStore((s) => s.hosts);
  const hostList = useHostsStore((s) => s.hostList);
  const [hostId, setHostId] = useState<string | null>(null);
  const [text, setText] = useState("");
  useEffect(() => {
    void useHostsStore.getState().load();
  }, []);
  const card = kind === "open" ? a.open : a.clone;
  const chosen = pickedHost(hostId, hosts.map((host) => host.id), false);
  const canSubmit = chosen !== null && text.trim() !== "";
  const submit = () => {
    if (!canSubmit || chosen === null) return;
    const tasks = useRemoteTasksStore.getState();
    if (kind === "open") tasks.start({ kind: "import", hostId: chosen, path: text.trim(), scopeId });
    else tasks.start({ kind: "clone", hostId: chosen, url: text.trim(), scopeId });
    close();
  };
  const field = kind === "open" ? { label: a.remotePath, placeholder: a.remotePathPlaceholder } : { label: a.gitUrl, placeholder: a.gitUrlPlaceholder };
  return (
    <FormDialog title={card.title} description={card.line} onClose={close}>
      <form className="flex flex-col gap-4" onSubmit={(event) => {
        event.preventDefault();
        submit();
      }}>
        <Field id="add-project-host" label={a.host}>
          <RemoteHostPicker id="add-project-host" label={a.host} value={hostId} onChange={setHostId} />
        </Field>
        {hostList?.phase === "ready" && hosts.length === 0 && <p className="text-meta text-muted-foreground">{a.noHosts}</p>}
        {hostList?.phase === "error" && (
          <div role="alert" className="flex items-center gap-2 text-meta text-destructive">
            <span className="flex-1">{hostList.error}</span>
            <button type="button" className={buttonClass} onClick={() => void useHostsStore.getState().load()}>{a.retry}</button>
          </div>
        )}
        <Field id="add-project-remote" label={field.label}>
          <input id="add-project-remote" className={inputClass} placeholder={field.placeholder} value={text} required autoFocus
            spellCheck={false} autoCapitalize="off" autoCorrect="off" onChange={(event) => setText(event.target.value)} />
        </Field>
        <Footer>
          <button type="button" className={buttonClass} onClick={onBack}>{c.back}</button>
          <button type="submit" className={primaryButtonClass} disabled={!canSubmit}>{card.title}</button>
        </Footer>
      </form>
    </FormDialog>
  );
}
