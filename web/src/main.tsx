import "./index.css";
import * as Tooltip from "@radix-ui/react-tooltip";
import { LucideProvider } from "lucide-react";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { Toaster } from "sonner";
import { App } from "./app/App";
import { currentWindow } from "./ipc/bridge";
import { isBrowserPageWindow } from "./ipc/window-label";

const TOOLTIP_DELAY_MS = 400;

window.addEventListener("contextmenu", (event) => event.preventDefault());

const browserPage = isBrowserPageWindow(location.search, currentWindow.label);

createRoot(document.getElementById("root") as HTMLElement).render(
  <StrictMode>
    <LucideProvider size={18} strokeWidth={2}>
      <Tooltip.Provider delayDuration={TOOLTIP_DELAY_MS}>
        {/* The detached browser page view comes with the browser area; until then the window stays empty. */}
        {browserPage ? <Toaster position="bottom-right" theme="dark" /> : <App />}
      </Tooltip.Provider>
    </LucideProvider>
  </StrictMode>,
);
