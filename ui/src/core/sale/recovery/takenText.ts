import { andList } from "../../listText";
import type { MoneyTaken } from "../cartTypes";
import { tenderWord } from "../tenderWords";

/**
 * Says the money a restored sale had taken, which its payments, gone with the page or the run
 * that took them, no longer record: null when it took none. The cashier either enters it again
 * (the customer has already paid it) or hands it back.
 */
export function takenText(taken: readonly MoneyTaken[] | undefined, fmt: (minor: number) => string): string | null {
  if (!taken || taken.length === 0) return null;
  const parts = taken.map((t) => {
    const what = `${fmt(t.amount)} ${tenderWord(t.kind)}`;
    return t.reference === undefined ? what : `${what} (ref ${t.reference})`;
  });
  const list = andList(parts);
  const one = parts.length === 1;
  return `${list} taken for this sale ${one ? "is" : "are"} not on record: enter ${one ? "it" : "them"} again at Pay, or give ${one ? "it" : "them"} back.`;
}
