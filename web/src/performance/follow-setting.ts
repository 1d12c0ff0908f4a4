// Ties the capture store to the setting `performance.enabled`: applied once at start (false
// before the first settings snapshot), then on every change.
import { useConfigStore } from "../stores/config-store";
import { usePerformanceStore } from "./performance-store";

export function followPerformanceSetting(): () => void {
  const read = () => useConfigStore.getState().snapshot?.config.performance.enabled ?? false;
  let applied = read();
  usePerformanceStore.getState().applyEnabled(applied);
  return useConfigStore.subscribe(() => {
    const next = read();
    if (next === applied) return;
    applied = next;
    usePerformanceStore.getState().applyEnabled(next);
  });
}
