import type { AuditEntry, AuditLog } from "../db/auditLog";
import { refusedBy } from "../db/batchGuard";
import type { Statement } from "../db/databaseClient";
import { systemClock, type Clock, type HybridLogicalClock } from "../db/hlc";
import { newUuidV7, type NewId } from "../db/ids";
import type { LaneRepository } from "../db/laneRepository";
import { insertStatement } from "../db/statements";
import { notSaved, type Log } from "../notSaved";
import type { Actor, PermissionCheck, PermissionRefusal } from "../staff/permissions";
import { authoriseMovement } from "./cashMovements";
import { CASH_HELD, noCashHeld, readCashHeld, type CashHeld } from "./cashHeld";
import { businessDate } from "../sale/calendar";
import { assertCountWithinLimit, countTotal, type DenominationCount } from "./denominations";
import { MONEY_LIMIT_MINOR } from "../pricing/amountLimits";
import { readSession, readShiftRows } from "./shiftReads";
import { aggregateShiftReport, type ShiftCash, type ShiftReport } from "./shiftReport";
import type { CashMovementKind, TillSession } from "./shiftRows";

export interface ShiftServiceOptions {
  storeId: string;
  terminalId: string;
  timezone: string;
  hlc: HybridLogicalClock;
  varianceToleranceMinor?: number;
  now?: Clock;
  newId?: NewId;
  /** Where a write the database refused is said; nowhere when absent. */
  log?: Log;
}

/**
 * Why this approver may not sign off a count that differs from what the drawer should hold: the
 * approver is someone else, and any "cash.drop" right will do (its limit is not weighed against
 * the variance).
 */
export function varianceRefusal(actor: Actor, approver: Actor): "self_approval" | "approver_lacks_permission" | null {
  if (approver.employeeId === actor.employeeId) return "self_approval";
  return Object.hasOwn(approver.permissions, "cash.drop") ? null : "approver_lacks_permission";
}

export type CashMovementResult = { ok: true; id: string } | { ok: false; check: PermissionCheck };

export type CloseResult =
  | { ok: true; report: ShiftReport }
  | { ok: false; reason: PermissionRefusal; variance: number }
  /** Put-aside sales hold cash the drawer has and no sale records: nothing was counted or written. */
  | { ok: false; reason: "cash_held"; held: CashHeld[] };

// The lane's Z counter, and its highest Z report: a Z report stored above the counter, written
// outside a close, would otherwise meet every later close on its number and keep the till open.
const Z_NUMBER_READ =
  "SELECT (SELECT value FROM local_sequence WHERE name = 'z_report') AS counter, (SELECT MAX(seq) FROM shift_report WHERE kind = 'Z') AS highest";
// Takes effect only while the stored counter is still the one read; otherwise the Z report's
// unique number fails the whole close.
const Z_SEQUENCE_SET =
  "INSERT INTO local_sequence (name, value) VALUES ('z_report', ?) ON CONFLICT(name) DO UPDATE SET value = excluded.value WHERE value = ?";
const CLOSE_SESSION =
  "UPDATE till_session SET status = 'closed', counted_cash = ?, expected_cash = ?, cash_variance = ?, variance_approved_by = ?, " +
  "count_json = json_set(COALESCE(count_json, '{}'), '$.close', json(?)), z_report_no = ?, closed_at = ?, closed_by = ? " +
  "WHERE id = ? AND status <> 'closed'";

/** The till sessions of this terminal: opening float, cash movements, X reports and the Z close. */
export class ShiftService {
  private readonly storeId: string;
  private readonly terminalId: string;
  /** The store's time zone, in which its business dates and times are read. */
  readonly timezone: string;
  private readonly hlc: HybridLogicalClock;
  private readonly tolerance: number;
  private readonly now: Clock;
  private readonly newId: NewId;
  private readonly log: Log;
  // A second close started before the first finished would find the session still open and
  // could store a second Z report for it; closes run one after another instead.
  private closing: Promise<unknown> = Promise.resolve();

  constructor(
    private readonly repository: Pick<LaneRepository, "db">,
    private readonly audit: Pick<AuditLog, "write">,
    options: ShiftServiceOptions,
  ) {
    this.storeId = options.storeId;
    this.terminalId = options.terminalId;
    this.timezone = options.timezone;
    this.hlc = options.hlc;
    this.tolerance = options.varianceToleranceMinor ?? 500;
    this.now = options.now ?? systemClock;
    this.newId = options.newId ?? (() => newUuidV7(this.now()));
    this.log = options.log ?? (() => undefined);
  }

  /** The statements and the audit rows in one batch; a refusal has its line in the log. */
  private write(what: string, entries: AuditEntry[], statements: Statement[]): Promise<void> {
    return this.audit.write(entries, statements).catch(notSaved(this.log, what));
  }

  private get db() {
    return this.repository.db;
  }

  bdate(ms: number): string {
    return businessDate(ms, this.timezone);
  }

  async current(): Promise<TillSession | null> {
    const row = await this.db.get<TillSession & Record<string, unknown>>(
      "SELECT * FROM till_session WHERE terminal_id = ? AND status <> 'closed'",
      [this.terminalId],
    );
    return row ?? null;
  }

  /**
   * The Z report that closed this till's last shift, or null before its first close: a lane
   * stopped as the close was stored never showed it, and the next shift's screen says so.
   */
  async lastZReport(): Promise<ShiftReport | null> {
    const row = await this.db.get<{ report_json: string }>(
      "SELECT report_json FROM shift_report WHERE kind = 'Z' AND till_session_id IN (SELECT id FROM till_session WHERE terminal_id = ?) ORDER BY seq DESC LIMIT 1",
      [this.terminalId],
    );
    return row ? (JSON.parse(row.report_json) as ShiftReport) : null;
  }

  private async openSession(): Promise<TillSession> {
    const session = await this.current();
    if (!session) throw new Error("no open shift");
    return session;
  }

  async open(actor: Actor, count: DenominationCount): Promise<TillSession> {
    assertCountWithinLimit(count);
    if (await this.current()) throw new Error("a shift is already open on this till");
    const now = this.now();
    const row = {
      id: this.newId(),
      store_id: this.storeId,
      terminal_id: this.terminalId,
      employee_id: actor.employeeId,
      business_date: this.bdate(now),
      status: "open",
      opening_float: countTotal(count),
      count_json: JSON.stringify({ float: count }),
      opened_at: now,
      hlc: this.hlc.tick(),
    };
    await this.write(
      `the opening of a shift by ${actor.employeeId}`,
      [
        {
          action: "shift.open",
          employeeId: actor.employeeId,
          entityType: "till_session",
          entityId: row.id,
          detail: { float: row.opening_float },
        },
      ],
      [insertStatement("till_session", row)],
    );
    const opened = await this.current();
    if (!opened) throw new Error("no open shift");
    return opened;
  }

  async cashMovement(
    kind: CashMovementKind,
    amount: number,
    reason: string,
    actor: Actor,
    approver?: Actor,
  ): Promise<CashMovementResult> {
    const session = await this.openSession();
    // NaN and fractions would slip past the sign test and fail only at the insert.
    if (!Number.isSafeInteger(amount)) throw new Error("amount must be a whole number of minor units");
    if (amount > MONEY_LIMIT_MINOR) throw new Error(`amount must be at most ${MONEY_LIMIT_MINOR} minor units`);
    if (kind !== "no_sale" && amount <= 0) throw new Error("amount must be positive");
    if (kind === "paid_out" && reason.trim() === "") throw new Error("paid out needs a reason");
    const authorised = authoriseMovement(kind, amount, actor, approver);
    if (!authorised.ok) return authorised;
    const row = {
      id: this.newId(),
      till_session_id: session.id,
      kind,
      amount: kind === "no_sale" ? 0 : amount,
      reason,
      employee_id: actor.employeeId,
      approved_by: authorised.approvedBy,
      at: this.now(),
      hlc: this.hlc.tick(),
    };
    await this.write(
      `the ${kind} ${row.id} of shift ${session.id}`,
      [
        {
          action: kind === "no_sale" ? "drawer.no_sale" : `cash.${kind}`,
          employeeId: actor.employeeId,
          approverId: row.approved_by,
          entityType: "cash_movement",
          entityId: row.id,
          detail: { amount: row.amount, reason },
        },
      ],
      [insertStatement("cash_movement", row), outboxStatement("cash_movement", row.id, row, row.hlc, row.at)],
    );
    return { ok: true, id: row.id };
  }

  async report(
    kind: "X" | "Z",
    sessionId: string,
    number: number,
    extraCash: Partial<ShiftCash> = {},
  ): Promise<ShiftReport> {
    const session = await readSession(this.db, sessionId);
    if (!session) throw new Error("no such shift");
    const now = this.now();
    const rows = await readShiftRows(this.db, session, now);
    return aggregateShiftReport({ ...rows, kind, number, printedAt: now, extraCash });
  }

  async xReport(actor: Actor): Promise<ShiftReport> {
    const session = await this.openSession();
    const taken = await this.db.get<{ n: number }>(
      "SELECT COUNT(*) n FROM shift_report WHERE till_session_id = ? AND kind = 'X'",
      [session.id],
    );
    const report = await this.report("X", session.id, (taken?.n ?? 0) + 1);
    const id = this.newId();
    await this.write(
      `X report ${report.number} of shift ${session.id}`,
      [reportEntry(report, id, actor)],
      [
        reportRow(report, id, actor),
        outboxStatement("shift_report", id, report, this.hlc.tick(), report.printedAt),
      ],
    );
    return report;
  }

  /** The sales put aside on this lane that hold cash taken: a close waits for them. */
  cashHeld(): Promise<CashHeld[]> {
    return readCashHeld(this.db, this.terminalId);
  }

  close(count: DenominationCount, actor: Actor, approver?: Actor): Promise<CloseResult> {
    const run = this.closing.then(() => this.closeOnce(count, actor, approver));
    this.closing = run.catch(() => undefined);
    return run;
  }

  private async closeOnce(count: DenominationCount, actor: Actor, approver?: Actor): Promise<CloseResult> {
    assertCountWithinLimit(count);
    const session = await this.openSession();
    const held = await this.cashHeld();
    if (held.length > 0) return { ok: false, reason: "cash_held", held };
    const preliminary = await this.report("Z", session.id, 0);
    const counted = countTotal(count);
    const expected = preliminary.cash.expected;
    const variance = counted - expected;
    let varianceApprovedBy: string | null = null;
    if (Math.abs(variance) > this.tolerance) {
      if (!approver) return { ok: false, reason: "needs_approval", variance };
      const refusal = varianceRefusal(actor, approver);
      if (refusal) return { ok: false, reason: refusal, variance };
      varianceApprovedBy = approver.employeeId;
    }
    const read = await this.db.get<{ counter: number | null; highest: number | null }>(Z_NUMBER_READ);
    const counter = read?.counter ?? null;
    const number = Math.max(counter ?? 0, read?.highest ?? 0) + 1;
    const now = this.now();
    const report: ShiftReport = {
      ...preliminary,
      number,
      printedAt: now,
      closedAt: now,
      cash: { ...preliminary.cash, counted, variance, varianceApprovedBy },
    };
    const closedSession: TillSession = {
      ...session,
      status: "closed",
      counted_cash: counted,
      expected_cash: expected,
      cash_variance: variance,
      variance_approved_by: varianceApprovedBy,
      z_report_no: number,
      closed_at: now,
      closed_by: actor.employeeId,
    };
    const id = this.newId();
    const outcome = await this.audit.write(
      [
        reportEntry(report, id, actor),
        {
          action: "shift.close",
          employeeId: actor.employeeId,
          approverId: varianceApprovedBy,
          entityType: "till_session",
          entityId: session.id,
          detail: { z: number, expected, counted, variance },
        },
      ],
      [
        // A sale put aside with cash since the read above (on another page, say) stops the close too.
        noCashHeld(this.terminalId),
        { sql: Z_SEQUENCE_SET, params: [number, counter] },
        {
          sql: CLOSE_SESSION,
          params: [
            counted,
            expected,
            variance,
            varianceApprovedBy,
            JSON.stringify(count),
            number,
            now,
            actor.employeeId,
            session.id,
          ],
        },
        reportRow(report, id, actor),
        outboxStatement("shift_report", id, report, this.hlc.tick(), now),
        outboxStatement("till_session", session.id, closedSession, this.hlc.tick(), now),
      ],
    ).then(
      () => "closed" as const,
      (e: unknown) => (refusedBy(e, CASH_HELD) ? ("held" as const) : notSaved(this.log, `the Z close of shift ${session.id} (Z ${number})`)(e)),
    );
    // A sale put aside with cash meanwhile: the close, run again, says which.
    if (outcome === "held") return this.closeOnce(count, actor, approver);
    return { ok: true, report };
  }
}

function outboxStatement(stream: string, entityId: string, payload: unknown, hlc: string, at: number): Statement {
  return insertStatement("outbox", {
    stream,
    entity_id: entityId,
    payload_json: JSON.stringify(payload),
    hlc,
    created_at: at,
    next_try_at: at,
  });
}

function reportRow(report: ShiftReport, id: string, actor: Actor): Statement {
  return insertStatement("shift_report", {
    id,
    till_session_id: report.sessionId,
    kind: report.kind,
    seq: report.number,
    report_json: JSON.stringify(report),
    created_at: report.printedAt,
    created_by: actor.employeeId,
  });
}

function reportEntry(report: ShiftReport, id: string, actor: Actor) {
  return {
    action: `report.${report.kind.toLowerCase()}`,
    employeeId: actor.employeeId,
    entityType: "shift_report",
    entityId: id,
    detail: { number: report.number, net: report.sales.net },
  };
}
