// A streaming channel: the back end numbers each message; the handler sees them strictly in index
// order, and an end marker closes the channel once every earlier message has been handed over.

export type ChannelSink = { unregister(id: number): void };

let nextChannelId = 1;

export class Channel<T = unknown> {
  readonly id: number;
  onmessage: (message: T) => void;
  private nextIndex = 0;
  private endIndex: number | null = null;
  private waiting = new Map<number, T>();
  private closed = false;
  private sink: ChannelSink | null = null;

  constructor(onmessage: (message: T) => void = () => {}) {
    this.id = nextChannelId++;
    this.onmessage = onmessage;
  }

  /** Called by the bridge when the channel travels in a call's arguments. */
  attach(sink: ChannelSink): void {
    this.sink = sink;
  }

  /** One message with its running index. */
  deliver(index: number, message: T): void {
    if (this.closed || index < this.nextIndex) return;
    this.waiting.set(index, message);
    this.drain();
  }

  /** The end marker: `index` is the index after the last message. */
  end(index: number): void {
    if (this.closed) return;
    this.endIndex = index;
    this.drain();
  }

  get isClosed(): boolean {
    return this.closed;
  }

  toJSON(): string {
    return `__CHANNEL__:${this.id}`;
  }

  private drain(): void {
    while (this.waiting.has(this.nextIndex)) {
      const message = this.waiting.get(this.nextIndex) as T;
      this.waiting.delete(this.nextIndex);
      this.nextIndex += 1;
      try {
        this.onmessage(message);
      } catch (error) {
        // Re-raised outside the delivery loop so that later messages still arrive.
        setTimeout(() => {
          throw error;
        }, 0);
      }
    }
    if (this.endIndex !== null && this.nextIndex >= this.endIndex) {
      this.closed = true;
      this.waiting.clear();
      this.sink?.unregister(this.id);
    }
  }
}
