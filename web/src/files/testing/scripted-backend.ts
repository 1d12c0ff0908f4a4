// A back end for store tests: each command answers from a handler; a thrown `IpcError` value is the
// command's rejection. Every call is recorded in order.
import { setInvoke } from "../../bindings/runtime";
import type { IpcError } from "../../ipc/types";

export type Handler = (args: Record<string, unknown>) => unknown | Promise<unknown>;

export class ScriptedBackend {
  readonly calls: { command: string; args: Record<string, unknown> }[] = [];
  private handlers = new Map<string, Handler>();

  constructor() {
    setInvoke(async (command, args) => {
      this.calls.push({ command, args });
      const handler = this.handlers.get(command);
      if (!handler) throw { kind: "internal", message: `no handler for ${command}` } satisfies IpcError;
      return handler(args);
    });
  }

  on(command: string, handler: Handler): this {
    this.handlers.set(command, handler);
    return this;
  }

  callsOf(command: string) {
    return this.calls.filter((call) => call.command === command).map((call) => call.args);
  }
}

export const rejection = (kind: IpcError["kind"], message: string = kind): IpcError => ({ kind, message });

/** Lets every settled promise's handlers run. */
export const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
