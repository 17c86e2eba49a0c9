import { systemClock, type Clock } from "./clock";
import type { LiveWeight, Scale, WeighResult } from "./scale";
import { Subscribers } from "./subscribers";

const STEP_MS = 150;
const LIMIT_MS = 8000;
const MIN_GRAMS = 40;

/** Stands in for a scale on demo and training lanes; the demo tools move its weight. */
export class SimulatedScale implements Scale {
  grams = 0;
  moving = false;
  private readonly subs = new Subscribers<[LiveWeight | null]>();
  private seenZero = true;

  constructor(private readonly now: Clock = systemClock) {}

  set(grams: number, moving: boolean): void {
    this.grams = grams;
    this.moving = moving;
    if (!moving && grams <= 2) this.seenZero = true;
    this.subs.emit(this.reading());
  }

  onLive(fn: (live: LiveWeight | null) => void): () => void {
    const unsubscribe = this.subs.add(fn);
    fn(this.reading());
    return unsubscribe;
  }

  async weigh(abortSignal?: AbortSignal): Promise<WeighResult> {
    if (!this.seenZero) return { ok: false, reason: "not_returned_to_zero", grams: this.grams };
    const start = this.now();
    let count = 0;
    let previous = -1;
    while (this.now() - start < LIMIT_MS) {
      if (abortSignal?.aborted) return { ok: false, reason: "cancelled" };
      await new Promise((resolve) => setTimeout(resolve, STEP_MS));
      if (this.moving) {
        count = 0;
        continue;
      }
      count = this.grams === previous ? count + 1 : 1;
      previous = this.grams;
      if (count >= 2 && this.grams >= MIN_GRAMS) {
        this.seenZero = false;
        return { ok: true, grams: this.grams };
      }
    }
    if (this.grams > 0 && this.grams < MIN_GRAMS) return { ok: false, reason: "below_minimum", grams: this.grams };
    return { ok: false, reason: "timeout" };
  }

  private reading(): LiveWeight {
    return { grams: this.grams, stable: !this.moving, at: this.now() };
  }
}
