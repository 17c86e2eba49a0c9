// When a key or a pointer press happened, on one clock. The browser stamps the input it is handed
// with the display server's time (the X server's, or a Wayland compositor's), which need not be
// the page's own `performance.now()`: the two may stand apart by milliseconds or by days (the X
// server's clock wraps every 49.7 days), and apart by another amount after a restart of either.
// Keys and pointer presses share the display server's clock, so one stamp is compared with another
// as it stands. The page's own moments (a dialog opening, an idle timer) are put on that clock by
// the least delay seen lately between a press's stamp and the page taking it: no input arrives
// before it happened, so that bounds the offset from above, and a page that keeps up with its
// input brings it within a few milliseconds. A moment so placed is never later than it was; it is
// early by that least delay, which one busy moment of the page does not lengthen.

/** An input event as the clock reads it. */
export type Stamped = Pick<Event, "timeStamp" | "isTrusted">;

interface Sample {
  /** When the page took the press, on its own clock. */
  takenAt: number;
  /** How far the page's clock stood ahead of the press's stamp then, delay included. */
  ahead: number;
}

/** How long a delay seen stays a bound: the two clocks drift apart slowly, or jump at a restart of the display server. */
const REMEMBERED_MS = 10000;
const MOST_SAMPLES = 64;

export class InputClock {
  private samples: Sample[] = [];

  constructor(private readonly pageNow: () => number = () => performance.now()) {}

  /** Notes a press as the page takes it; the page's own events (a test's, a field's) say nothing of the display server. */
  took(e: Stamped): void {
    if (!e.isTrusted) return;
    const takenAt = this.pageNow();
    this.samples.push({ takenAt, ahead: takenAt - e.timeStamp });
    if (this.samples.length > MOST_SAMPLES) this.samples.shift();
  }

  /** How far the page's clock stands ahead of the input's, at most: 0 before any input came. */
  private offset(): number {
    const now = this.pageNow();
    const recent = this.samples.filter((s) => now - s.takenAt <= REMEMBERED_MS);
    // After a quiet spell, the latest press is still the best word there is.
    const seen = recent.length > 0 ? recent : this.samples.slice(-1);
    return seen.length > 0 ? Math.min(...seen.map((s) => s.ahead)) : 0;
  }

  /** When the input happened, on the input's clock; an event the page made is put on it from the page's. */
  at(e: Stamped): number {
    return e.isTrusted ? e.timeStamp : e.timeStamp - this.offset();
  }

  /** The page's present moment on the input's clock: an input stamped later went down after it. */
  now(): number {
    return this.pageNow() - this.offset();
  }
}

/** The page's one clock of input, which every judgment of what came first reads. */
export const inputClock = new InputClock();

/**
 * Notes every key press and pointer press the window takes, ahead of every other handler; returns
 * the function that stops it. A release says no more of the clocks than its press did.
 */
export function watchInputClock(target: Window, clock: InputClock = inputClock): () => void {
  const took = (e: Event) => clock.took(e);
  const kinds = ["keydown", "pointerdown"];
  for (const kind of kinds) target.addEventListener(kind, took, { capture: true });
  return () => {
    for (const kind of kinds) target.removeEventListener(kind, took, { capture: true });
  };
}
