import { systemClock, type Clock } from "../devices/clock";

/** Time for the channel's heartbeat and watchdog; tests hand in a fake. */
export interface CfdTimers {
  now: Clock;
  /** Calls fn every ms milliseconds until the returned function is called. */
  every(ms: number, fn: () => void): () => void;
}

export const systemTimers: CfdTimers = {
  now: systemClock,
  every(ms, fn) {
    const id = setInterval(fn, ms);
    return () => clearInterval(id);
  },
};
