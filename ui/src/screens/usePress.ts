import { useCallback, useRef } from "react";

const isPromise = (value: unknown): value is PromiseLike<unknown> =>
  typeof value === "object" && value !== null && typeof (value as PromiseLike<unknown>).then === "function";

/**
 * The action of a control, acting once per press: while the lane is still answering a press (a
 * credential checked, a payment recorded, a receipt printed), a second press of the same control
 * does nothing. A double tap would otherwise send the field the first press emptied, or write
 * twice. The action answers a promise where it waits for something; once that settles the control
 * takes presses again.
 */
export function usePress<A extends unknown[]>(action: (...args: A) => unknown): (...args: A) => void {
  const answering = useRef(false);
  const live = useRef(action);
  live.current = action;
  return useCallback((...args: A) => {
    if (answering.current) return;
    const answer = live.current(...args);
    if (!isPromise(answer)) return;
    answering.current = true;
    const done = () => {
      answering.current = false;
    };
    answer.then(done, done);
  }, []);
}
