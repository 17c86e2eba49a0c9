import type { CfdChannel } from "./cfdChannel";
import { readCfdMessage } from "./cfdMessages";
import type { CfdState, CustomerAction } from "./cfdState";
import { systemTimers, type CfdTimers } from "./cfdTimers";

/** However long the sale, a snapshot carries only its newest lines. */
export const maxCfdLines = 30;

/** Names one life of the cashier page's publisher, so the display notices a reload. */
export function makeEpoch(now: number, random: () => number): string {
  return `${now.toString(36)}-${random().toString(36).slice(2, 8)}`;
}

/**
 * The cashier side of the customer display: one per cashier page, for the life of the page. It
 * speaks for the lane only while its page sells: a page that lost the lane to another is silent,
 * so the display never shows two pages' sales in turn.
 */
export class CfdPublisher {
  readonly epoch: string;
  private seq = 0;
  private state: CfdState | null = null;
  private readonly actionListeners = new Set<(action: CustomerAction) => void>();
  private stopHeartbeat: (() => void) | null = null;
  private readonly stopListening: () => void;

  constructor(
    private readonly channel: CfdChannel,
    private readonly heartbeatMs = 2000,
    private readonly timers: CfdTimers = systemTimers,
    random: () => number = Math.random,
  ) {
    this.epoch = makeEpoch(timers.now(), random);
    this.stopListening = channel.onMessage((data) => {
      if (!this.stopHeartbeat) return;
      const message = readCfdMessage(data);
      if (message?.type === "hello") this.send();
      else if (message?.type === "customer_action") for (const fn of [...this.actionListeners]) fn(message.action);
    });
    this.resume();
  }

  publish(state: CfdState): void {
    if (!this.stopHeartbeat) return;
    this.state = state.lines.length > maxCfdLines ? { ...state, lines: state.lines.slice(-maxCfdLines) } : state;
    this.seq += 1;
    this.send();
  }

  /**
   * Falls silent at once: no heartbeat, no snapshot, no answer to "hello", no customer action
   * passed on. The last state is forgotten, so nothing of it is sent again after `resume`.
   */
  pause(): void {
    this.stopHeartbeat?.();
    this.stopHeartbeat = null;
    this.state = null;
  }

  /** Speaks again after `pause`: a heartbeat every interval from now on, and snapshots from the next publish. */
  resume(): void {
    if (this.stopHeartbeat) return;
    const { channel, timers } = this;
    this.stopHeartbeat = timers.every(this.heartbeatMs, () =>
      channel.post({ type: "heartbeat", epoch: this.epoch, seq: this.seq, sentAt: timers.now() }),
    );
  }

  /** Sends the stored state again under its sequence number; nothing before the first publish. */
  send(): void {
    if (!this.state) return;
    this.channel.post({ type: "snapshot", epoch: this.epoch, seq: this.seq, sentAt: this.timers.now(), state: this.state });
  }

  onCustomerAction(fn: (action: CustomerAction) => void): () => void {
    // A wrapper per subscription, so subscribing one function twice gives two calls and two unsubscribes.
    const listener = (action: CustomerAction) => fn(action);
    this.actionListeners.add(listener);
    return () => this.actionListeners.delete(listener);
  }

  dispose(): void {
    this.pause();
    this.stopListening();
  }
}
