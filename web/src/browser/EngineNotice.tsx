// Shown in place of the page when the browser engine is missing or made for another version. Its
// texts follow where an install takes the engine from: this build's own archive, the signed
// download, or neither (a build to finish first); while that is unknown, or cannot be read, they
// are the download's. Every notice tells developers how to build the engine.
import { useEffect } from "react";
import { browserCopy } from "./browser-copy";
import { useBrowserStore } from "./browser-store";
import { EngineProgressBar } from "./EngineProgressBar";

const e = browserCopy.engine;

export function EngineNotice({ outdated }: { outdated: boolean }) {
  const busy = useBrowserStore((s) => s.engineBusy);
  const progress = useBrowserStore((s) => s.engineProgress);
  const error = useBrowserStore((s) => s.engineError);
  const source = useBrowserStore((s) => s.engine?.source ?? null);
  useEffect(() => {
    void useBrowserStore.getState().loadEngine();
  }, []);
  const fromBuild = source === "build" || source === "none";
  const label = fromBuild
    ? error !== null ? e.retryInstall : outdated ? e.installAgain : e.install
    : error !== null ? e.retry : outdated ? e.update : e.download;
  const body = source === "none" ? e.noneBody
    : source === "build" ? (outdated ? e.buildOutdatedBody : e.buildMissingBody)
    : outdated ? e.outdatedBody : e.missingBody;
  return (
    <div className="flex max-w-md flex-col items-center gap-3 text-center">
      <h2 className="text-base font-medium">{outdated ? e.outdatedTitle : e.missingTitle}</h2>
      <p className="text-muted-foreground">{body}</p>
      {busy ? (
        <EngineProgressBar progress={progress} />
      ) : (
        <button type="button" onClick={() => void useBrowserStore.getState().installEngine(outdated)}
          className="rounded-md bg-primary px-3 py-1.5 text-primary-foreground hover:opacity-90">
          {label}
        </button>
      )}
      {error !== null && <p role="alert" className="text-meta text-destructive">{error}</p>}
      <p className="text-meta text-muted-foreground">
        {e.developer} <code className="font-mono" data-selectable>{e.buildCommand}</code>
      </p>
    </div>
  );
}
