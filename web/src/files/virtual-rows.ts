// Which rows of a long list are rendered: the visible ones plus an overscan above and below.

export const ROW_HEIGHT = 24;
export const OVERSCAN = 10;
export const UNMEASURED_HEIGHT = 800;

/** The half-open range [start, end) of rows to render; the focusable row is rendered in any case. */
export function visibleRange(rowCount: number, scrollTop: number, viewportHeight: number | null): { start: number; end: number } {
  const height = viewportHeight ?? UNMEASURED_HEIGHT;
  const start = Math.max(0, Math.floor(scrollTop / ROW_HEIGHT) - OVERSCAN);
  const end = Math.min(rowCount, Math.ceil((scrollTop + height) / ROW_HEIGHT) + OVERSCAN);
  return { start, end };
}

/** The scroll position that shows a row while moving the view the least. */
export function scrollToShow(index: number, scrollTop: number, viewportHeight: number): number {
  const top = index * ROW_HEIGHT;
  if (top < scrollTop) return top;
  if (top + ROW_HEIGHT > scrollTop + viewportHeight) return top + ROW_HEIGHT - viewportHeight;
  return scrollTop;
}
