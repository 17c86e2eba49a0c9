/** The largest restocking fee a refund may keep, in percent of the goods it refunds. */
export const MAX_RESTOCKING_PCT = 25;

/** Whether a refund may keep this restocking fee: a percentage from 0 to 25. */
export const isRestockingPct = (pct: unknown): pct is number => typeof pct === "number" && pct >= 0 && pct <= MAX_RESTOCKING_PCT;
