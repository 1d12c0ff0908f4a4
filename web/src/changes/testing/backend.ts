// A scripted back end for store tests: each command answers from its handler (a thrown
// `{kind, message}` is the command's rejection), and every call is recorded in order.
import "../../ipc/ipc-result";
import { setInvoke } from "../../bindings/runtime";

export type Call = { cmd: string; args: Record<string, unknown> };
export type Handler = (args: Record<string, unknown>) => unknown;

export function scriptedBackend(handlers: Record<string, Handler>) {
  const calls: Call[] = [];
  setInvoke(async (cmd, args) => {
    calls.push({ cmd, args });
    const handler = handlers[cmd];
    if (!handler) return null;
    return handler(args);
  });
  return {
    calls,
    /** The commands called so far, optionally only those named. */
    names: (...only: string[]) => calls.map((c) => c.cmd).filter((cmd) => only.length === 0 || only.includes(cmd)),
  };
}

export const refusal = (message: string, kind = "git") => ({ kind, message });

/** Lets every pending promise callback run. */
export const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
