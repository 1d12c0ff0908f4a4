// The performance commands, through the bindings. Their refusals are the back end's bare message text.
import { commands } from "../ipc/ipc-result";
import type { Result } from "../ipc/result";

export type { PerformanceStatus, UiObservationInput, UiObservationKind } from "../ipc/types";

type PerformanceCommand =
  | "performanceStatus"
  | "performanceSetActive"
  | "performanceExport"
  | "performanceDiscard"
  | "performanceLiveConnection"
  | "performanceCopyLiveConnection"
  | "performanceUiDelay"
  | "performanceUiObservations";

export type PerformanceApi = Pick<typeof commands, PerformanceCommand>;

export const performanceApi: PerformanceApi = commands;

/** The data of an ok result; an error result is thrown with the back end's text. */
export function unwrapPerformance<T>(result: Result<T, string>): T {
  if (result.status === "ok") return result.data;
  throw new Error(typeof result.error === "string" ? result.error : String(result.error));
}
