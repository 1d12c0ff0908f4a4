// Where the page draws the save dialogs the program asks for while it has no window: the folder
// chooser with a file name, whose answer goes back to the command that waits for it. A dialog that
// another page answered closes here too.
import { lazy, Suspense, useEffect, useState } from "react";
import { toast } from "sonner";
import { errorMessage } from "../ipc/error-message";
import { answerSave, onSaveDialogs, type SaveRequest } from "../ipc/save-dialog";
import { uiCopy } from "../lib/ui-copy";

const FolderChooser = lazy(() => import("./FolderChooser"));

export function SaveChooserHost() {
  const [request, setRequest] = useState<SaveRequest | null>(null);
  useEffect(() => {
    return onSaveDialogs(setRequest, (id) => setRequest((open) => (open?.id === id ? null : open)));
  }, []);
  if (!request) return null;
  const onAnswer = (path: string | null) => {
    setRequest(null);
    // A chosen path has been taken already; a cancel still has to reach the program.
    if (path !== null) return;
    answerSave(request.id, null).catch((failure: unknown) =>
      toast.error(uiCopy.folderChooser.cancelFailed, { description: errorMessage(failure) }),
    );
  };
  return (
    <Suspense fallback={null}>
      <FolderChooser key={request.id} onAnswer={onAnswer}
        save={{ name: request.defaultName, submit: (path, replace) => answerSave(request.id, path, replace) }} />
    </Suspense>
  );
}
