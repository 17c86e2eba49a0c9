/**
 * The controller's acts in the order they were asked for. An act that prices (a scan, a typed code,
 * a pick from the lookup) first has the page catch up with what another page saved, which waits for
 * the database; meanwhile every key, scan and click asked for after it waits its turn behind it,
 * so none overtakes it. With nothing waiting, an act runs at once, as it was asked. An act's turn
 * ends as it starts: a payment that takes seconds holds up nothing behind it (its step does).
 */
export class InTurn {
  private tail: Promise<void> | null = null;

  /** `catchUp` answers once the page holds what the lane now holds; its failure leaves the page with what it held. */
  constructor(private readonly catchUp: (() => Promise<unknown>) | undefined) {}

  /** Runs `act` in its turn, after catching up where `prices` says so when the turn comes. */
  run<T>(act: () => T, prices?: () => boolean): T | Promise<Awaited<T>> {
    const catchUp = this.catchUp;
    if (this.tail === null && !(catchUp && prices?.())) return act();
    let answer!: (value: T) => void;
    let fail!: (error: unknown) => void;
    const answered = new Promise<Awaited<T>>((resolve, reject) => {
      // A promise the act answers settles this one as it settles.
      answer = resolve as (value: T) => void;
      fail = reject;
    });
    const turn: Promise<void> = (this.tail ?? Promise.resolve())
      .then(() => (catchUp && prices?.() ? catchUp() : undefined))
      .catch(() => undefined)
      .then(() => {
        try {
          answer(act());
        } catch (e) {
          fail(e);
        }
        if (this.tail === turn) this.tail = null;
      });
    this.tail = turn;
    return answered;
  }
}
