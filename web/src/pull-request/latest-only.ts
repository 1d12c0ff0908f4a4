// Answers of reads that may overlap: only the answer to the newest read of a key is kept.
export class LatestOnly {
  private readonly latest = new Map<string, number>();
  private next = 0;

  /** Starts a read of `key`; the returned check says whether it is still the newest. */
  begin(key: string): () => boolean {
    const ticket = ++this.next;
    this.latest.set(key, ticket);
    return () => this.latest.get(key) === ticket;
  }
}
