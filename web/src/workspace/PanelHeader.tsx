// The projects panel's header: the workspace switcher with its menu, and the "Add to workspace" menu.
import { ChevronDown, FolderSymlink, Plus } from "lucide-react";
import { toast } from "sonner";
import { errorMessage } from "../ipc/error-message";
import type { Folder } from "../ipc/types";
import { uiCopy } from "../lib/ui-copy";
import { useDialogStore } from "../stores/dialog-store";
import { selectActiveScope, selectScopes, useWorkspaceStore } from "../stores/workspace-store";
import { MenuContent, MenuItem, MenuRadioGroup, MenuRadioItem, MenuRoot, MenuSeparator, MenuTrigger, SubMenu } from "./menu";
import { showWorkspace } from "./panel-state";
import type { Scope } from "./project-tree";
import { hasAttention, type AgentCounts } from "./sidebar-model";

const copy = uiCopy.workspaces;
const NO_WORKSPACE_VALUE = "";

export function scopeName(scope: Scope): string {
  return scope.folder?.name ?? copy.noWorkspace;
}

function AttentionDot() {
  return <span aria-hidden className="inline-block size-1.5 shrink-0 rounded-full bg-amber-400" />;
}

/** Rescan and unlink of one linked folder, shared by the workspace and group menus. */
export function LinkedFolderItems({ folder }: { folder: Folder }) {
  const rescan = useWorkspaceStore((s) => s.rescanLinkedFolder);
  const askUnlink = useDialogStore((s) => s.askUnlinkFolder);
  return (
    <>
      <MenuItem onSelect={() => void rescan(folder.id).catch((e) => toast.error(copy.rescanFailed, { description: errorMessage(e) }))}>
        {copy.rescan}
      </MenuItem>
      <MenuItem onSelect={() => askUnlink(folder)}>{copy.unlink}</MenuItem>
    </>
  );
}

export function PanelHeader({ counts }: { counts: Map<string, AgentCounts> }) {
  const state = useWorkspaceStore();
  const dialogs = useDialogStore();
  const scopes = selectScopes(state).listed;
  const active = selectActiveScope(state);
  const name = scopeName(active);
  const elsewhere = scopes.some((scope) => scope.id !== active.id && hasAttention(scope, state.worktrees, counts));
  const workspace = active.folder;
  return (
    <div className="flex items-center gap-1 px-2 pt-2">
      <MenuRoot>
        <MenuTrigger asChild>
          <button
            type="button"
            aria-label={copy.switchLabel(name)}
            aria-description={elsewhere ? copy.attentionElsewhere : undefined}
            className="flex min-w-0 flex-1 items-center gap-1.5 rounded-md px-2 py-1 text-left font-medium hover:bg-sidebar-accent"
          >
            <span className="truncate">{name}</span>
            {elsewhere && <AttentionDot />}
            <ChevronDown size={14} className="ml-auto shrink-0 text-muted-foreground" />
          </button>
        </MenuTrigger>
        <MenuContent label={copy.menuLabel}>
          <MenuRadioGroup value={active.id ?? NO_WORKSPACE_VALUE} onValueChange={(value) => showWorkspace(value === NO_WORKSPACE_VALUE ? null : value)}>
            {scopes.map((scope) => (
              <MenuRadioItem key={scope.id ?? NO_WORKSPACE_VALUE} value={scope.id ?? NO_WORKSPACE_VALUE}>
                <span className="truncate">{scopeName(scope)}</span>
                {hasAttention(scope, state.worktrees, counts) && (
                  <>
                    <AttentionDot />
                    <span className="sr-only">{copy.attention}</span>
                  </>
                )}
              </MenuRadioItem>
            ))}
          </MenuRadioGroup>
          <MenuSeparator />
          <MenuItem onSelect={() => dialogs.askFolderDialog({ mode: "create", parentId: null })}>{copy.newWorkspace}</MenuItem>
          {workspace && (
            <SubMenu label={copy.manage}>
              <MenuItem onSelect={() => dialogs.askFolderDialog({ mode: "rename", folder: workspace })}>{copy.rename}</MenuItem>
              {active.linkedRoots.map((root) => (
                <SubMenu
                  key={root.id}
                  title={root.sourcePath ?? undefined}
                  label={
                    <span className="flex items-center gap-1.5">
                      <FolderSymlink size={14} aria-hidden />
                      {root.name}
                    </span>
                  }
                >
                  <LinkedFolderItems folder={root} />
                </SubMenu>
              ))}
              <MenuSeparator />
              <MenuItem destructive onSelect={() => dialogs.askDeleteFolder(workspace)}>
                {copy.delete}
              </MenuItem>
            </SubMenu>
          )}
        </MenuContent>
      </MenuRoot>
      <MenuRoot>
        <MenuTrigger asChild>
          <button
            type="button"
            aria-label={copy.addTo}
            className="flex size-7 shrink-0 items-center justify-center rounded-md text-muted-foreground hover:bg-sidebar-accent hover:text-foreground"
          >
            <Plus size={16} />
          </button>
        </MenuTrigger>
        <MenuContent label={copy.addTo} align="end">
          <MenuItem onSelect={() => dialogs.askAddProject(true, workspace)}>{copy.addProject}</MenuItem>
          {workspace && (
            <MenuItem onSelect={() => dialogs.askFolderDialog({ mode: "create", parentId: workspace.id })}>{copy.newGroup}</MenuItem>
          )}
        </MenuContent>
      </MenuRoot>
    </div>
  );
}
