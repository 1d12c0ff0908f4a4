// At most six terminals hold a GPU renderer. A visible claimant takes the slot of the hidden holder
// seen least recently, unless that holder was seen no earlier than the claimant.
export const GPU_SLOTS = 6;

export type GpuHolder = {
  /** The holder's view is on screen. */
  visible(): boolean;
  /** When the view was last on screen. */
  seenAt(): number;
  /** Takes the renderer away. */
  revoke(): void;
};

export class GpuBudget {
  private holders = new Set<GpuHolder>();

  constructor(private readonly slots = GPU_SLOTS) {}

  claim(claimant: GpuHolder): boolean {
    if (this.holders.has(claimant)) return true;
    if (this.holders.size < this.slots) {
      this.holders.add(claimant);
      return true;
    }
    let candidate: GpuHolder | null = null;
    for (const holder of this.holders) {
      if (holder.visible()) continue;
      if (candidate === null || holder.seenAt() < candidate.seenAt()) candidate = holder;
    }
    if (candidate === null || claimant.seenAt() <= candidate.seenAt()) return false;
    this.holders.delete(candidate);
    candidate.revoke();
    this.holders.add(claimant);
    return true;
  }

  release(holder: GpuHolder): void {
    this.holders.delete(holder);
  }

  get size(): number {
    return this.holders.size;
  }
}

export const gpuBudget = new GpuBudget();
