// Coalesces refreshes per worktree: one run at a time; requests made during a run join it and
// cause one more pass of the widest kind asked for.

export type RefreshKind = "all" | "branch";

type Run = { next: RefreshKind | null; done: Promise<void> };

export class RefreshCoalescer {
  private readonly runs = new Map<string, Run>();

  constructor(private readonly perform: (key: string, kind: RefreshKind) => Promise<void>) {}

  /** Starts a run or joins the running one; resolves when no further pass is pending. */
  request(key: string, kind: RefreshKind): Promise<void> {
    const running = this.runs.get(key);
    if (running) {
      // A pending `all` is never lowered to `branch`.
      if (running.next !== "all") running.next = kind;
      return running.done;
    }
    const run: Run = { next: kind, done: Promise.resolve() };
    this.runs.set(key, run);
    run.done = this.drain(key, run);
    return run.done;
  }

  private async drain(key: string, run: Run): Promise<void> {
    try {
      while (run.next !== null) {
        const kind = run.next;
        run.next = null;
        try {
          await this.perform(key, kind);
        } catch {
          // Each read handles its own failure; a pass never ends the run.
        }
      }
    } finally {
      this.runs.delete(key);
    }
  }
}
