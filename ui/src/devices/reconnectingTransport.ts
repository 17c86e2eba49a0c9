import { Subscribers } from "./subscribers";
import type { Transport } from "./transport";

/** How long a link must stay up before it counts as opened: one that drops sooner was never there. */
export const SETTLE_MS = 2000;

/** Keeps a device link up for the life of the lane: reopens after every loss, retrying with back-off. */
export class ReconnectingTransport implements Transport {
  private inner: Transport | null = null;
  private readonly dataSubs = new Subscribers<[Uint8Array]>();
  private readonly closeSubs = new Subscribers<[string]>();
  private readonly statusSubs = new Subscribers<[boolean]>();
  private readonly failedOpenSubs = new Subscribers<[unknown]>();
  private stopped = false;
  private attempt = 0;
  /** The timer that counts the link up now as held, once it has stayed up for `SETTLE_MS`. */
  private settling: ReturnType<typeof setTimeout> | null = null;

  constructor(
    readonly id: string,
    private readonly open: () => Promise<Transport>,
    private readonly maxBackoffMs = 10000,
  ) {}

  get isOpen(): boolean {
    return this.inner?.isOpen ?? false;
  }

  start(): Promise<void> {
    return this.connect();
  }

  async connect(): Promise<void> {
    while (!this.stopped) {
      let stream: Transport | null = null;
      let failure: unknown = null;
      try {
        stream = await this.open();
      } catch (e) {
        failure = e;
      }
      // A link that ended before its open was answered closed with nobody listening; keeping it
      // would leave the lane on a dead link for good, so it counts as a failed open.
      if (stream === null || (!stream.isOpen && !this.stopped)) {
        if (!this.stopped) this.failedOpenSubs.emit(failure ?? new Error(`${this.id} closed as it opened`));
        await sleep(backoffMs(this.attempt, this.maxBackoffMs));
        this.attempt++;
        continue;
      }
      if (this.stopped) {
        // closed while this open was under way: nobody will ever close the new link
        await stream.close().catch(() => undefined);
        return;
      }
      this.adopt(stream);
      return;
    }
  }

  write(bytes: Uint8Array): Promise<void> {
    if (this.inner === null) return Promise.reject(new Error(`${this.id} is disconnected`));
    return this.inner.write(bytes);
  }

  onData(fn: (bytes: Uint8Array) => void): () => void {
    return this.dataSubs.add(fn);
  }

  onClose(fn: (reason: string) => void): () => void {
    return this.closeSubs.add(fn);
  }

  onStatus(fn: (up: boolean) => void): () => void {
    return this.statusSubs.add(fn);
  }

  /** Every open that failed, with its error: the loop retries each, so a listener sees them all. */
  onFailedOpen(fn: (error: unknown) => void): () => void {
    return this.failedOpenSubs.add(fn);
  }

  async close(): Promise<void> {
    this.stopped = true;
    this.stopSettling();
    const inner = this.inner;
    this.inner = null;
    if (inner) await inner.close();
  }

  private adopt(stream: Transport): void {
    this.inner = stream;
    // Something that takes each connection and resets it at once would otherwise be reconnected
    // as fast as the host can connect, for as long as the lane runs: only a link that holds ends
    // the back-off, and one that drops sooner waits as a refused open does.
    let held = false;
    this.settling = setTimeout(() => {
      this.settling = null;
      held = true;
      this.attempt = 0;
    }, SETTLE_MS);
    stream.onData((bytes) => this.dataSubs.emit(bytes));
    stream.onClose((reason) => {
      if (this.inner !== stream) return;
      this.inner = null;
      this.stopSettling();
      this.statusSubs.emit(false);
      this.closeSubs.emit(reason);
      if (this.stopped) return;
      if (held) void this.connect();
      else void this.reconnectAfterPause();
    });
    this.statusSubs.emit(true);
  }

  private async reconnectAfterPause(): Promise<void> {
    await sleep(backoffMs(this.attempt, this.maxBackoffMs));
    this.attempt++;
    await this.connect();
  }

  private stopSettling(): void {
    if (this.settling !== null) clearTimeout(this.settling);
    this.settling = null;
  }
}

/** The wait after `failures` failed tries in a row: 250 ms, doubled with each failure, at most `maxMs`. */
export function backoffMs(failures: number, maxMs = 10000): number {
  return Math.min(maxMs, 250 * 2 ** failures);
}

function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}
