/** Epoch milliseconds; replaceable so tests control time. */
export type Clock = () => number;

export const systemClock: Clock = () => Date.now();

/**
 * Stamps that order this lane's rows: wall milliseconds, a counter within the millisecond and
 * the lane's terminal code. The wall part never goes back, even when the system clock does.
 */
export class HybridLogicalClock {
  wall = 0;
  counter = 0;

  constructor(
    readonly node: string,
    readonly now: Clock = systemClock,
  ) {}

  tick(): string {
    const t = this.now();
    if (t > this.wall) {
      this.wall = t;
      this.counter = 0;
    } else {
      this.counter += 1;
    }
    return `${String(this.wall).padStart(13, "0")}-${String(this.counter).padStart(4, "0")}-${this.node}`;
  }

  /** Merges a stamp made elsewhere. */
  observe(stamp: string): void {
    const [w, c] = stamp.split("-");
    const wall = Number(w);
    const counter = Number(c);
    if (wall > this.wall) {
      this.wall = wall;
      this.counter = counter;
    } else if (wall === this.wall && counter > this.counter) {
      this.counter = counter;
    }
  }
}
