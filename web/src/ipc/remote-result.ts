import type { Result } from "./result";

/** Unwraps a remote-host command, whose rejection is the bare message text. */
export async function unwrapRemoteResult<T>(result: Promise<Result<T, string>> | Result<T, string>): Promise<T> {
  const settled = await result;
  if (settled.status === "ok") return settled.data;
  throw new Error(String(settled.error));
}
