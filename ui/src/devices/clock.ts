/** Epoch milliseconds; services take one at construction so tests control time. */
export type Clock = () => number;

export const systemClock: Clock = () => Date.now();
