// The kind and message of a caught failure: an `IpcRequestError`'s own, else `internal`.
import type { IpcErrorKind } from "../bindings/commands";
import { IpcRequestError } from "../bindings/runtime";
import { errorMessage } from "../ipc/error-message";

export type Failure = { kind: IpcErrorKind; message: string };

export function failureOf(error: unknown): Failure {
  if (error instanceof IpcRequestError) return { kind: error.kind, message: error.message };
  return { kind: "internal", message: errorMessage(error) };
}
