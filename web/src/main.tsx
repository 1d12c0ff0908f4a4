import "./index.css";
import * as Tooltip from "@radix-ui/react-tooltip";
import { LucideProvider } from "lucide-react";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { AppToaster } from "./app/AppToaster";
import { App } from "./app/App";
import { DetachedBrowserPage } from "./browser/DetachedBrowserPage";
import { detachedPageNumber } from "./browser/use-browser-wiring";
import { ErrorBoundary } from "./app/ErrorBoundary";
import { StoppedNotice } from "./app/StoppedNotice";
import { currentWindow } from "./ipc/bridge";
import { sessionToken } from "./ipc/session-token";
import { isBrowserPageWindow } from "./ipc/window-label";
import { installFocusReturn } from "./lib/focus-return";
import { installKeyboardRing } from "./lib/keyboard-ring";
import { uiCopy } from "./lib/ui-copy";
import { followPerformanceSetting } from "./performance/follow-setting";

const TOOLTIP_DELAY_MS = 400;

window.addEventListener("contextmenu", (event) => event.preventDefault());
installFocusReturn();
installKeyboardRing();

// Taken before anything else, so the token leaves the address at once.
const token = sessionToken();
const browserPage = isBrowserPageWindow(location.search, currentWindow.label);
// The capture controls exist in the main window only, tied to their setting before anything renders.
if (!browserPage && token !== null) followPerformanceSetting();

function Page() {
  // Without a token the bridge cannot open: say how to reach Vesk instead.
  if (token === null) return <p className="flex h-full items-center justify-center p-6 text-center">{uiCopy.noToken}</p>;
  return (
    <>
      {browserPage ? (
        <>
          <DetachedBrowserPage page={detachedPageNumber(location.search, currentWindow.label)} />
          <AppToaster />
        </>
      ) : (
        <App />
      )}
      <StoppedNotice />
    </>
  );
}

createRoot(document.getElementById("root") as HTMLElement).render(
  <StrictMode>
    <LucideProvider size={18} strokeWidth={2}>
      <Tooltip.Provider delayDuration={TOOLTIP_DELAY_MS}>
        <ErrorBoundary>
          <Page />
        </ErrorBoundary>
      </Tooltip.Provider>
    </LucideProvider>
  </StrictMode>,
);
