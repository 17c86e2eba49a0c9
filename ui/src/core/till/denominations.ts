import { PIECES_LIMIT } from "../pricing/amountLimits";

export interface Denomination {
  minor: number;
  label: string;
  kind: "note" | "coin";
}

/** Ghana cedi notes and coins, largest first: the rows of every denomination counter. */
export const CEDI_DENOMINATIONS: readonly Denomination[] = Object.freeze([
  { minor: 20000, label: "GH₵200", kind: "note" },
  { minor: 10000, label: "GH₵100", kind: "note" },
  { minor: 5000, label: "GH₵50", kind: "note" },
  { minor: 2000, label: "GH₵20", kind: "note" },
  { minor: 1000, label: "GH₵10", kind: "note" },
  { minor: 500, label: "GH₵5", kind: "note" },
  { minor: 200, label: "GH₵2", kind: "note" },
  { minor: 100, label: "GH₵1", kind: "coin" },
  { minor: 50, label: "50p", kind: "coin" },
  { minor: 20, label: "20p", kind: "coin" },
  { minor: 10, label: "10p", kind: "coin" },
  { minor: 5, label: "5p", kind: "coin" },
  { minor: 1, label: "1p", kind: "coin" },
]);

/** Pieces per denomination, keyed by the value in minor units as decimal text ("5000"). */
export type DenominationCount = Record<string, number>;

/**
 * Whole pieces only: a fraction is cut off, and a negative or unreadable count is no pieces.
 * A key that is not a whole value counts nothing, so one stray entry cannot turn the total
 * into NaN and slip a Z close past the variance check.
 */
export function countTotal(count: DenominationCount): number {
  let total = 0;
  for (const [key, pieces] of Object.entries(count)) {
    const minor = Number(key);
    const whole = Math.floor(pieces);
    if (Number.isSafeInteger(minor) && minor > 0 && Number.isSafeInteger(whole) && whole > 0) total += minor * whole;
  }
  return total;
}

/** Refuses a count with more pieces of a note or coin than a drawer holds: a scan typed into a count, not cash. */
export function assertCountWithinLimit(count: DenominationCount): void {
  if (Object.values(count).some((pieces) => pieces > PIECES_LIMIT))
    throw new Error(`a count takes at most ${PIECES_LIMIT} pieces of each note or coin`);
}
