// Result values of wrapped command calls, and their unwrapping.

export type IpcError = { kind: string; message: string };
export type Result<T, E = IpcError> = { status: "ok"; data: T } | { status: "error"; error: E };

/** The error thrown when an `IpcError` result is unwrapped. */
export class IpcRequestError extends Error {
  readonly kind: string;
  constructor(error: IpcError) {
    super(error.message);
    this.name = "IpcRequestError";
    this.kind = error.kind;
  }
}

/**
 * Awaits a call: success becomes {status: "ok"}, a command's rejection {status: "error"}. A failure
 * of the bridge itself (an Error object rather than a rejection value) is thrown on unchanged.
 */
export async function toResult<T, E = IpcError>(call: Promise<T>): Promise<Result<T, E>> {
  try {
    return { status: "ok", data: await call };
  } catch (error) {
    if (error instanceof Error) throw error;
    return { status: "error", error: error as E };
  }
}

export async function unwrapResult<T>(result: Promise<Result<T, IpcError>> | Result<T, IpcError>): Promise<T> {
  const settled = await result;
  if (settled.status === "ok") return settled.data;
  const error = settled.error as Partial<IpcError> | null;
  throw new IpcRequestError({
    kind: typeof error?.kind === "string" ? error.kind : "internal",
    message: typeof error?.message === "string" ? error.message : String(settled.error),
  });
}
