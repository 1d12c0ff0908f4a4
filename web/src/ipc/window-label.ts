// The label of the window this page runs in: `main` unless the page's address names another.
// `?window=browser&page=7` is the detached page window `browser-page-7`.
export function windowLabelFromQuery(search: string): string {
  const query = new URLSearchParams(search);
  const window = query.get("window");
  if (!window) return "main";
  const page = query.get("page");
  if (window === "browser" && page && /^\d+$/.test(page)) return `browser-page-${page}`;
  return window;
}

/** A browser-page window: the query asks for it, or the label is `browser` or `browser-page-N`. */
export function isBrowserPageWindow(search: string, label: string): boolean {
  return (
    new URLSearchParams(search).get("window") === "browser" ||
    label === "browser" ||
    /^browser-page-\d+$/.test(label)
  );
}
