// A sale put aside on the lane (kept for its cashier at a switch of cashier, or suspended after a
// restart gave it back) may hold cash that is in the drawer and on no sale's record: it comes back
// with its payments gone and only `CartSnapshot.taken` saying so. A Z counted meanwhile finds the
// drawer over, and the shift that finishes the sale records the cash again and is short by it;
// so the close waits for these sales, read from the database, which every page of the lane shares.
import type { DatabaseClient, Statement } from "../db/databaseClient";
import { batchGuard } from "../db/batchGuard";
import { andList } from "../listText";
import { formatStoreTime } from "../time/storeTime";

/** A put-aside sale of the lane and the cash it took. */
export interface CashHeld {
  saleId: string;
  /** Whose sale: the display name of the cashier it is kept for, or their id when none is stored. */
  cashier: string;
  /** When it was put aside, as the Recall list (F7) shows it (epoch ms). */
  at: number;
  /** Cash taken, in minor units. */
  cash: number;
}

// Each cash entry the sale took, one row per entry; the terminal's id is the one parameter.
const CASH_TAKEN =
  "FROM suspended_cart s, json_each(s.payload_json, '$.taken') t " +
  "WHERE s.terminal_id = ? AND json_extract(t.value, '$.kind') = 'cash' AND json_extract(t.value, '$.amount') > 0";

/** The lane's put-aside sales that hold cash, oldest first. */
export async function readCashHeld(db: DatabaseClient, terminalId: string): Promise<CashHeld[]> {
  const rows = await db.all<{ id: string; cashier: string; at: number; cash: number }>(
    "SELECT s.id, COALESCE((SELECT display_name FROM employee WHERE id = s.suspended_by), s.suspended_by) AS cashier, " +
      `s.suspended_at AS at, SUM(json_extract(t.value, '$.amount')) AS cash ${CASH_TAKEN} GROUP BY s.id ORDER BY s.suspended_at, s.id`,
    [terminalId],
  );
  return rows.map((r) => ({ saleId: r.id, cashier: r.cashier, at: r.at, cash: r.cash }));
}

/** Named in the guard's statement: `refusedBy(error, CASH_HELD)` tells its refusal. */
export const CASH_HELD = "a put-aside sale holds cash";

/** Fails the batch it leads when a put-aside sale of the terminal holds cash as the batch commits. */
export const noCashHeld = (terminalId: string): Statement => batchGuard(CASH_HELD, `EXISTS (SELECT 1 ${CASH_TAKEN})`, [terminalId]);

/** Why the close waits and what the cashier does about it. */
export function cashHeldText(held: readonly CashHeld[], fmt: (minor: number) => string, timeZone: string): string {
  const parts = held.map((h) => `${h.cashier}'s sale of ${formatStoreTime(h.at, "time", timeZone)} holds ${fmt(h.cash)} cash taken`);
  const one = parts.length === 1;
  const list = andList(parts);
  const todo = one ? "Recall it with F7 and finish it, or void it and give the cash back." : "Recall each with F7 and finish it, or void it and give its cash back.";
  return `The shift cannot close yet: ${list}. ${todo}`;
}
