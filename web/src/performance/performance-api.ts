// The performance commands. Their refusals are the back end's bare message text.
import { send, toResult, type Result } from "../bindings/runtime";
import type { LiveCredentials } from "./live-connection";

export type PerformanceStatus = { active: boolean; generation: number; hasData: boolean };
export type UiObservationKind = "frameGap" | "inputToFrame" | "teamNodeExpand" | "teamPan" | "botStream";
export type UiObservationInput = { kind: UiObservationKind; durationMs: number; ageMs: number };

export type PerformanceApi = {
  performanceStatus(): Promise<PerformanceStatus>;
  performanceSetActive(active: boolean): Promise<Result<PerformanceStatus, string>>;
  performanceExport(): Promise<Result<boolean, string>>;
  performanceDiscard(generation: number): Promise<Result<PerformanceStatus, string>>;
  performanceLiveConnection(): Promise<LiveCredentials | null>;
  performanceCopyLiveConnection(generation: number): Promise<Result<boolean, string>>;
  performanceUiDelay(generation: number, delayMs: number): Promise<null>;
  performanceUiObservations(generation: number, observations: UiObservationInput[]): Promise<null>;
};

export const performanceApi: PerformanceApi = {
  performanceStatus: () => send("performance_status", {}),
  performanceSetActive: (active) => toResult(send("performance_set_active", { active })),
  performanceExport: () => toResult(send("performance_export", {})),
  performanceDiscard: (generation) => toResult(send("performance_discard", { generation })),
  performanceLiveConnection: () => send("performance_live_connection", {}),
  performanceCopyLiveConnection: (generation) => toResult(send("performance_copy_live_connection", { generation })),
  performanceUiDelay: (generation, delayMs) => send("performance_ui_delay", { generation, delayMs }),
  performanceUiObservations: (generation, observations) => send("performance_ui_observations", { generation, observations }),
};

/** The data of an ok result; an error result is thrown with the back end's text. */
export function unwrapPerformance<T>(result: Result<T, string>): T {
  if (result.status === "ok") return result.data;
  throw new Error(typeof result.error === "string" ? result.error : String(result.error));
}
