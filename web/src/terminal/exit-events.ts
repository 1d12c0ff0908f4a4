// One "terminal-exit" subscription serves every terminal view, registered on first use and kept.
import { appEvents } from "../ipc/events";

/** `processLost`: the terminal process went away, and the session's program with it. */
type ExitHandler = (exitCode: number | null, processLost: boolean) => void;
const handlers = new Map<string, Set<ExitHandler>>();
let registered: Promise<void> | null = null;

/** Subscribes a session's exits; `ready` resolves once the event subscription is registered. */
export function subscribeExit(id: string, handler: ExitHandler): { ready: Promise<void>; unsubscribe: () => void } {
  registered ??= appEvents.terminalExit
    .listen((event) => {
      for (const h of handlers.get(event.payload.id) ?? []) h(event.payload.exitCode, event.payload.processLost ?? false);
    })
    .then(() => {});
  const set = handlers.get(id) ?? new Set();
  set.add(handler);
  handlers.set(id, set);
  return {
    ready: registered.catch(() => {}),
    unsubscribe: () => {
      set.delete(handler);
      if (set.size === 0 && handlers.get(id) === set) handlers.delete(id);
    },
  };
}
