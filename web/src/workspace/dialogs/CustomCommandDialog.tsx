// Runs a command the person types in a new shell of one worktree.
import { useState } from "react";
import { uiCopy } from "../../lib/ui-copy";
import { useDialogStore } from "../../stores/dialog-store";
import { openTerminalWithCommand } from "../../terminal/terminal-actions";
import { buttonClass, Field, Footer, FormDialog, inputClass, primaryButtonClass } from "./dialog-frame";

const c = uiCopy.workspaceDialogs;
const t = c.customCommand;

const close = () => useDialogStore.getState().askCustomCommand(null);

export default function CustomCommandDialog() {
  const target = useDialogStore((s) => s.customCommandFor);
  const worktreePath = typeof target?.worktreePath === "string" ? target.worktreePath : null;
  const [command, setCommand] = useState("");
  if (worktreePath === null) return null;
  const run = () => {
    if (command.trim() === "") return;
    close();
    void openTerminalWithCommand(worktreePath, command);
  };
  return (
    <FormDialog title={t.title} description={t.description} onClose={close}>
      <form
        className="flex flex-col gap-4"
        onSubmit={(event) => {
          event.preventDefault();
          run();
        }}
      >
        <Field id="custom-command" label={t.command}>
          <input id="custom-command" className={`${inputClass} font-mono`} placeholder={t.placeholder} value={command} autoFocus
            spellCheck={false} autoCapitalize="off" autoCorrect="off" onChange={(event) => setCommand(event.target.value)} />
        </Field>
        <Footer>
          <button type="button" className={buttonClass} onClick={close}>{c.cancel}</button>
          <button type="submit" className={primaryButtonClass} disabled={command.trim() === ""}>{t.run}</button>
        </Footer>
      </form>
    </FormDialog>
  );
}
