// A sale the lane keeps for a cashier who left it open (at a switch of cashier, or given back by a
// restart to someone else) may be recalled while she is away, and finished or voided by whoever
// sells then: the close of the shift asks for just that. She is told at her first sign-in that
// shows her the lane, on any page and after any restart, so what became of it lives in the audit
// log, beside the record that she heard it.
import type { AuditEntry } from "../db/auditLog";
import type { DatabaseClient } from "../db/databaseClient";
import { formatStoreTime } from "../time/storeTime";

export type KeptSaleOutcome = "finished" | "voided";

const ACTIONS: Record<KeptSaleOutcome, string> = { finished: "sale.kept_finished", voided: "sale.kept_voided" };
const HEARD = "sale.kept_heard";

/** Whose kept sale is on screen, recalled by another cashier, and when it was put aside (as the Recall list shows it). */
export interface KeptFor {
  employeeId: string;
  at: number;
}

/**
 * The record of a kept sale that `by` finished or voided: the sale's id, whose it was and since
 * when. `untilHeard`: it is news until she has heard it (`keptSaleHeard`).
 */
export function keptSaleEntry(outcome: KeptSaleOutcome, kept: KeptFor, by: string, saleId: string, at: number): AuditEntry {
  return { action: ACTIONS[outcome], employeeId: by, entityId: saleId, detail: { keptFor: kept.employeeId, keptAt: kept.at, untilHeard: true }, at };
}

/** The record that she was told what became of her kept sale `saleId`. */
export function keptSaleHeard(employeeId: string, saleId: string): AuditEntry {
  return { action: HEARD, employeeId, entityId: saleId };
}

/** What became of one of her kept sales: who did it (their name as it is now) and when. */
export interface KeptSaleNews {
  saleId: string;
  outcome: KeptSaleOutcome;
  by: string;
  at: number;
  keptAt: number;
}

// An entry waits until she has heard it. One written before that record existed was news only at
// her first sign-in after it, wherever that was: her sign-ins since, her own of now among them, as
// far as the second, bounded by the time so that only the sign-ins since then are read.
const NOT_YET_HEARD =
  "CASE WHEN json_extract(a.detail_json, '$.untilHeard') = 1 " +
  "THEN NOT EXISTS (SELECT 1 FROM audit_log h WHERE h.action = ? AND h.entity_id = a.entity_id AND h.seq > a.seq) " +
  "ELSE (SELECT COUNT(*) FROM (SELECT 1 FROM audit_log l WHERE l.action = 'auth.login' AND l.at >= a.at AND l.seq > a.seq AND l.employee_id = ? LIMIT 2)) = 1 END";

/**
 * The kept sales of `employeeId` that another cashier finished or voided and she has not heard of,
 * oldest first. Read as she signs in where she will sell, after her sign-in was recorded.
 */
export async function readKeptSaleNews(db: DatabaseClient, employeeId: string): Promise<KeptSaleNews[]> {
  const rows = await db.all<{ entity_id: string; action: string; at: number; by_name: string; kept_at: number }>(
    "SELECT a.entity_id, a.action, a.at, COALESCE(e.display_name, a.employee_id) AS by_name, json_extract(a.detail_json, '$.keptAt') AS kept_at " +
      "FROM audit_log a LEFT JOIN employee e ON e.id = a.employee_id " +
      `WHERE a.action IN (?, ?) AND json_extract(a.detail_json, '$.keptFor') = ? AND ${NOT_YET_HEARD} ORDER BY a.seq`,
    [ACTIONS.finished, ACTIONS.voided, employeeId, HEARD, employeeId],
  );
  return rows.map((r) => ({
    saleId: r.entity_id,
    outcome: r.action === ACTIONS.finished ? "finished" : "voided",
    by: r.by_name,
    at: r.at,
    keptAt: r.kept_at,
  }));
}

/** What she is told: one sentence a sale. */
export function keptSaleNewsText(news: readonly KeptSaleNews[], timeZone: string): string {
  return news
    .map((n) => `Your sale of ${formatStoreTime(n.keptAt, "time", timeZone)}, kept for you, was ${n.outcome} by ${n.by} on ${formatStoreTime(n.at, "dayMonthTime", timeZone)}.`)
    .join(" ");
}
