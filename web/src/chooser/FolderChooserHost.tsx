// Where the page's folder chooser is shown: it serves every folder chooser of the page while the
// host is mounted, and loads the chooser's code on first use.
import { lazy, Suspense, useEffect } from "react";
import { providePageChooser } from "../ipc/folder-chooser";
import { useChooserStore } from "./chooser-store";

const FolderChooser = lazy(() => import("./FolderChooser"));

export function FolderChooserHost() {
  const request = useChooserStore((s) => s.request);
  useEffect(() => {
    providePageChooser(() => useChooserStore.getState().ask());
    return () => providePageChooser(null);
  }, []);
  if (!request) return null;
  return (
    <Suspense fallback={null}>
      <FolderChooser key={request.id} onAnswer={(path) => useChooserStore.getState().answer(path)} />
    </Suspense>
  );
}
