import type { CfdChannel } from "./cfdChannel";
import { readCfdMessage } from "./cfdMessages";
import type { CfdState, CustomerAction } from "./cfdState";
import { systemTimers, type CfdTimers } from "./cfdTimers";

const watchdogMs = 1000;

/** The display side: shows snapshots in order, asks again after a gap, falls back after silence. */
export class CfdSubscriber {
  private lastSeq = -1;
  private epoch = "";
  private lastBeat: number;
  private lostLink = false;
  private readonly stateListeners = new Set<(state: CfdState) => void>();
  private readonly stopWatchdog: () => void;
  private readonly stopListening: () => void;

  constructor(
    private readonly channel: CfdChannel,
    private readonly silenceMs = 6000,
    private readonly fallback?: () => CfdState,
    private readonly timers: CfdTimers = systemTimers,
  ) {
    this.lastBeat = timers.now();
    this.stopListening = channel.onMessage((data) => this.receive(data));
    this.stopWatchdog = timers.every(watchdogMs, () => this.watch());
    channel.post({ type: "hello" });
  }

  onState(fn: (state: CfdState) => void): () => void {
    const listener = (state: CfdState) => fn(state);
    this.stateListeners.add(listener);
    return () => this.stateListeners.delete(listener);
  }

  sendAction(action: CustomerAction): void {
    this.channel.post({ type: "customer_action", action });
  }

  dispose(): void {
    this.stopWatchdog();
    this.stopListening();
  }

  private receive(data: unknown): void {
    const message = readCfdMessage(data);
    if (message?.type === "snapshot") {
      this.lastBeat = this.timers.now();
      this.lostLink = false;
      if (message.epoch !== this.epoch) {
        this.epoch = message.epoch;
        this.lastSeq = -1;
      }
      if (message.seq <= this.lastSeq) return;
      this.lastSeq = message.seq;
      this.deliver(message.state);
    } else if (message?.type === "heartbeat") {
      this.lastBeat = this.timers.now();
      if (message.epoch !== this.epoch && this.epoch !== "" && !this.lostLink && this.fallback) {
        // The page that sent the state on screen is gone (reloaded); its sale must not stay up as
        // current while the new page has nothing to show yet.
        this.epoch = "";
        this.deliver(this.fallback());
      }
      if (message.epoch !== this.epoch || message.seq > this.lastSeq || this.lostLink) {
        // After a silence the lane-closed state is on screen: the answer must be shown even if already seen.
        if (this.lostLink) this.lastSeq = -1;
        this.lostLink = false;
        this.channel.post({ type: "hello" });
      }
    }
  }

  private watch(): void {
    if (this.lostLink || !this.fallback || this.timers.now() - this.lastBeat <= this.silenceMs) return;
    this.lostLink = true;
    this.deliver(this.fallback());
  }

  private deliver(state: CfdState): void {
    for (const fn of [...this.stateListeners]) fn(state);
  }
}
