// The whole content of a browser page's own window.
import { BrowserView } from "./BrowserView";
import { useDetachedBrowserWiring } from "./use-browser-wiring";

export function DetachedBrowserPage({ page }: { page: number | null }) {
  useDetachedBrowserWiring(page);
  return (
    <div className="h-full">
      <BrowserView detached />
    </div>
  );
}
