// When a key or a pointer press happened, on one clock. The browser stamps the input it is handed
// with the display server's time (the X server's, or a Wayland compositor's), which need not be
// the page's own `performance.now()`: the two may stand apart by milliseconds or by days (the X
// server's clock wraps every 49.7 days), and apart by another amount after a restart of either.
// Keys and pointer presses share the display server's clock, so one stamp is compared with another
// as it stands. The page's own moments (a dialog opening, an idle timer) are put on that clock from
// the latest input: how far the page's clock stood ahead of its stamp as the page took it. No
// input arrives before it happened, so a moment put on the input's clock so is never later than
// it was, whatever the two clocks did before; it is earlier by the delay the page took over that
// input, which is short unless the page was busy.

/** An input event as the clock reads it. */
export type Stamped = Pick<Event, "timeStamp" | "isTrusted">;

export class InputClock {
  /** How far the page's clock stood ahead of the latest input's stamp as it was taken, delay included: 0 before any. */
  private ahead = 0;

  constructor(private readonly pageNow: () => number = () => performance.now()) {}

  /** Notes an input as the page takes it; the page's own events (a test's, a field's) say nothing of the display server. */
  took(e: Stamped): void {
    if (e.isTrusted) this.ahead = this.pageNow() - e.timeStamp;
  }

  /** When the input happened, on the input's clock; an event the page made is put on it from the page's. */
  at(e: Stamped): number {
    return e.isTrusted ? e.timeStamp : e.timeStamp - this.ahead;
  }

  /** The page's present moment on the input's clock: an input stamped later went down after it. */
  now(): number {
    return this.pageNow() - this.ahead;
  }
}

/** The page's one clock of input, which every judgment of what came first reads. */
export const inputClock = new InputClock();

/** Notes every key and pointer press the window takes, ahead of every other handler; returns the function that stops it. */
export function watchInput(target: Window, clock: InputClock = inputClock): () => void {
  const took = (e: Event) => clock.took(e);
  const kinds = ["keydown", "keyup", "pointerdown", "pointerup"];
  for (const kind of kinds) target.addEventListener(kind, took, { capture: true });
  return () => {
    for (const kind of kinds) target.removeEventListener(kind, took, { capture: true });
  };
}
