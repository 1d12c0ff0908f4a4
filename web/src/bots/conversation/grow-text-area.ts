// A text area that grows with its text: its height follows the text's scroll height, between the
// limits its style sheet sets (min-height, max-height; past the maximum it scrolls). Measured here
// because not every engine the window runs on sizes a field to its content from CSS alone.
import { useLayoutEffect, type RefObject } from "react";

function fit(area: HTMLTextAreaElement): void {
  area.style.height = "auto";
  area.style.height = `${area.scrollHeight}px`;
}

export function useGrowingTextArea(ref: RefObject<HTMLTextAreaElement | null>, text: string): void {
  useLayoutEffect(() => {
    if (ref.current) fit(ref.current);
  }, [ref, text]);
  // A new width wraps the text again.
  useLayoutEffect(() => {
    const area = ref.current;
    if (!area || typeof ResizeObserver === "undefined") return;
    let width = area.clientWidth;
    const observer = new ResizeObserver(() => {
      if (area.clientWidth === width) return;
      width = area.clientWidth;
      fit(area);
    });
    observer.observe(area);
    return () => observer.disconnect();
  }, [ref]);
}
