import { systemClock, type Clock } from "./clock";
import type { LiveWeight, Scale, ScaleFrame, ScaleProtocol, WeighFailure, WeighResult } from "./scale";
import { Subscribers } from "./subscribers";
import type { Transport } from "./transport";

export interface ScaleOptions {
  pollMs: number;
  stableReadings: number;
  timeoutMs: number;
  minGrams: number;
  requireZeroBetween: boolean;
  zeroBandG: number;
  /** Interval between weight requests after a capture, until the scale has returned to zero, ms. */
  zeroPollMs: number;
}

export const SCALE_DEFAULTS: ScaleOptions = {
  pollMs: 120,
  stableReadings: 2,
  timeoutMs: 6000,
  minGrams: 40,
  requireZeroBetween: true,
  zeroBandG: 2,
  zeroPollMs: 250,
};

/**
 * A real scale over a transport. It asks for readings while weighing and, after a capture, until
 * the platter is seen empty: a scale that answers only when asked would otherwise never show the
 * return to zero, and every later weighing would be refused.
 */
export class ScaleDriver implements Scale {
  readonly o: ScaleOptions;
  live: LiveWeight | null = null;
  private readonly liveSubs = new Subscribers<[LiveWeight | null]>();
  private readonly frameSubs = new Subscribers<[ScaleFrame]>();
  private seenZeroSinceCapture = true;
  private busy = false;
  private zeroPoll: ReturnType<typeof setInterval> | null = null;

  constructor(
    readonly t: Transport,
    readonly p: ScaleProtocol,
    options: Partial<ScaleOptions> = {},
    private readonly now: Clock = systemClock,
  ) {
    this.o = { ...SCALE_DEFAULTS, ...options };
    t.onData((chunk) => {
      for (const frame of p.feed(chunk)) this.onFrame(frame);
    });
    t.onClose(() => {
      this.live = null;
      this.liveSubs.emit(null);
    });
  }

  onFrame(frame: ScaleFrame): void {
    if (frame.kind === "weight") {
      this.live = { grams: frame.grams, stable: frame.stable, at: this.now() };
      if (frame.stable && Math.abs(frame.grams) <= this.o.zeroBandG) {
        this.seenZeroSinceCapture = true;
        this.stopZeroPoll();
      }
      this.liveSubs.emit(this.live);
    }
    this.frameSubs.emit(frame);
  }

  onLive(fn: (live: LiveWeight | null) => void): () => void {
    return this.liveSubs.add(fn);
  }

  zero(): Promise<void> {
    return this.send(this.p.zero());
  }

  tare(): Promise<void> {
    return this.send(this.p.tare());
  }

  async weigh(abortSignal?: AbortSignal): Promise<WeighResult> {
    if (this.busy) throw new Error("weigh() already in progress");
    if (!this.t.isOpen) return { ok: false, reason: "disconnected" };
    if (this.o.requireZeroBetween && !this.seenZeroSinceCapture) {
      return this.live === null
        ? { ok: false, reason: "not_returned_to_zero" }
        : { ok: false, reason: "not_returned_to_zero", grams: this.live.grams };
    }
    this.busy = true;
    try {
      return await this.runWeighing(abortSignal);
    } finally {
      this.busy = false;
    }
  }

  private runWeighing(abortSignal?: AbortSignal): Promise<WeighResult> {
    return new Promise((resolve) => {
      let count = 0;
      let lastGrams: number | null = null;
      let failure: { reason: WeighFailure; grams?: number } | null = null;
      let ended = false;

      const end = (result: WeighResult) => {
        if (ended) return;
        ended = true;
        unsubscribeFrames();
        unsubscribeClose();
        clearInterval(poll);
        clearTimeout(deadline);
        abortSignal?.removeEventListener("abort", onAbort);
        resolve(result);
      };
      const onAbort = () => end({ ok: false, reason: "cancelled" });

      const unsubscribeFrames = this.frameSubs.add((frame) => {
        switch (frame.kind) {
          case "overload":
          case "underload":
            failure = { reason: frame.kind };
            count = 0;
            return;
          case "error":
            failure = { reason: "protocol_error" };
            return;
          case "weight":
            if (!frame.stable) {
              count = 0;
              lastGrams = null;
              return;
            }
            count = frame.grams === lastGrams ? count + 1 : 1;
            lastGrams = frame.grams;
            if (count < this.o.stableReadings) return;
            if (frame.grams < this.o.minGrams) {
              failure = { reason: "below_minimum", grams: frame.grams };
              count = 0;
              return;
            }
            this.seenZeroSinceCapture = false;
            end({ ok: true, grams: frame.grams });
            this.startZeroPoll();
            return;
          default:
            return;
        }
      });
      const unsubscribeClose = this.t.onClose(() => end({ ok: false, reason: "disconnected" }));
      const request = () => {
        this.send(this.p.requestWeight()).catch(() => end({ ok: false, reason: "disconnected" }));
      };
      const poll = setInterval(request, this.o.pollMs);
      const deadline = setTimeout(
        () => end(failure ? { ok: false, ...failure } : { ok: false, reason: "timeout" }),
        this.o.timeoutMs,
      );
      if (abortSignal?.aborted) onAbort();
      abortSignal?.addEventListener("abort", onAbort);
      if (!ended) request();
    });
  }

  private startZeroPoll(): void {
    if (!this.o.requireZeroBetween || this.zeroPoll !== null) return;
    this.zeroPoll = setInterval(() => {
      // A weighing makes its own requests; while the link is down there is nobody to ask.
      if (this.busy || !this.t.isOpen) return;
      this.send(this.p.requestWeight()).catch(() => undefined);
    }, this.o.zeroPollMs);
  }

  private stopZeroPoll(): void {
    if (this.zeroPoll !== null) clearInterval(this.zeroPoll);
    this.zeroPoll = null;
  }

  private async send(bytes: Uint8Array | undefined): Promise<void> {
    if (bytes) await this.t.write(bytes);
  }
}
