// Shown in place of the page when the browser engine is missing or made for another version.
// Every notice tells developers how to build the engine.
import { browserCopy } from "./browser-copy";
import { useBrowserStore } from "./browser-store";
import { EngineProgressBar } from "./EngineProgressBar";

const e = browserCopy.engine;

export function EngineNotice({ outdated }: { outdated: boolean }) {
  const busy = useBrowserStore((s) => s.engineBusy);
  const progress = useBrowserStore((s) => s.engineProgress);
  const error = useBrowserStore((s) => s.engineError);
  const label = error !== null ? e.retry : outdated ? e.update : e.download;
  return (
    <div className="flex max-w-md flex-col items-center gap-3 text-center">
      <h2 className="text-base font-medium">{outdated ? e.outdatedTitle : e.missingTitle}</h2>
      <p className="text-muted-foreground">{outdated ? e.outdatedBody : e.missingBody}</p>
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
