// One scheduler for the page: expensive terminal steps wait for an animation frame, one step per
// frame, typing before revealing before background work.
export type Priority = "input" | "reveal" | "background";
const RANK: Record<Priority, number> = { input: 0, reveal: 1, background: 2 };

type Task = { run: () => void; ready: () => boolean; rank: number };
type RequestFrame = (callback: () => void) => void;

export class FrameScheduler {
  private tasks: Task[] = [];
  private frameRequested = false;

  constructor(private readonly requestFrame: RequestFrame = (cb) => void requestAnimationFrame(() => cb())) {}

  /** Adds a task; answers a function that cancels it. */
  add(run: () => void, ready: () => boolean, priority: Priority): () => void {
    const task: Task = { run, ready, rank: RANK[priority] };
    this.tasks.push(task);
    this.kick();
    return () => {
      this.tasks = this.tasks.filter((t) => t !== task);
    };
  }

  /** Asks for a frame when any task is ready; views call it when their visibility changes. */
  kick(): void {
    if (this.frameRequested || !this.tasks.some((t) => t.ready())) return;
    this.frameRequested = true;
    this.requestFrame(() => this.frame());
  }

  get pending(): number {
    return this.tasks.length;
  }

  private frame(): void {
    this.frameRequested = false;
    let chosen: Task | null = null;
    for (const task of this.tasks) {
      if (!task.ready()) continue;
      if (chosen === null || task.rank < chosen.rank) chosen = task;
      if (chosen.rank === 0) break;
    }
    if (chosen) {
      this.tasks = this.tasks.filter((t) => t !== chosen);
      chosen.run();
    }
    this.kick();
  }
}

export const frameScheduler = new FrameScheduler();
