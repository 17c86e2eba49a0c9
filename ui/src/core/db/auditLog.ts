import { canonicalJson } from "../staff/canonicalJson";
import { sha256Hex } from "../staff/hashing";
import type { DatabaseClient, Statement } from "./databaseClient";
import { systemClock, type Clock, type HybridLogicalClock } from "./hlc";
import { newUuidV7, type NewId } from "./ids";
import { insertStatement } from "./statements";

/** Stands in for the previous hash before the first row of every lane's chain. */
export const GENESIS = "GENESIS";

export interface AuditEntry {
  action: string;
  employeeId?: string | null;
  approverId?: string | null;
  entityType?: string | null;
  entityId?: string | null;
  detail?: Record<string, unknown> | null;
  /** Epoch ms; the audit log's clock when absent. */
  at?: number;
}

/** An audit_log row, its columns in table order. */
export interface AuditRow {
  seq: number;
  id: string;
  terminal_id: string;
  at: number;
  hlc: string;
  employee_id: string | null;
  approver_id: string | null;
  action: string;
  entity_type: string | null;
  entity_id: string | null;
  detail_json: string | null;
  prev_hash: string;
  hash: string;
}

/** A change's own statements and the audit entries stored with them. */
export interface AuditedWrite {
  entries: AuditEntry[];
  statements: Statement[];
}

export interface ChainHead {
  seq: number;
  hash: string;
}

export type VerifyResult = { ok: true; count: number } | { ok: false; brokenAtSeq: number; reason: string };

/**
 * The hashed part of a row: everything but prev_hash and hash, keys sorted. A column missing from
 * the row is hashed as null, as it is stored, so the text always holds all eleven keys.
 */
export function canonicalAuditRow(row: Omit<AuditRow, "prev_hash" | "hash">): string {
  const { seq, id, terminal_id, at, hlc, employee_id, approver_id, action, entity_type, entity_id, detail_json } = row;
  const hashed = { seq, id, terminal_id, at, hlc, employee_id, approver_id, action, entity_type, entity_id, detail_json };
  return canonicalJson(Object.fromEntries(Object.entries(hashed).map(([k, v]) => [k, v ?? null])));
}

const rowHash = (prevHash: string, row: Omit<AuditRow, "prev_hash" | "hash">) =>
  sha256Hex(prevHash + canonicalAuditRow(row));

/**
 * The lane's hash-chained audit trail and its only writer. Writes run one after another so each
 * row chains to the row really stored before it; the cached head moves only after a commit.
 */
export class AuditLog {
  private cachedHead: ChainHead | null = null;
  private queue: Promise<void> = Promise.resolve();

  constructor(
    private readonly db: DatabaseClient,
    private readonly terminalId: string,
    private readonly hlc: HybridLogicalClock,
    private readonly now: Clock = systemClock,
    private readonly newId: NewId = () => newUuidV7(now()),
  ) {}

  async head(): Promise<ChainHead> {
    if (!this.cachedHead) {
      const row = await this.db.get<{ seq: number; hash: string }>(
        "SELECT seq, hash FROM audit_log ORDER BY seq DESC LIMIT 1",
      );
      this.cachedHead = row ? { seq: row.seq, hash: row.hash } : { seq: 0, hash: GENESIS };
    }
    return this.cachedHead;
  }

  /** Statements for the entries against the current head; commit() moves the head past them. */
  async prepare(entries: AuditEntry[]): Promise<{ stmts: Statement[]; commit: () => void }> {
    const { stmts, last } = this.chain(await this.head(), entries);
    return { stmts, commit: () => (this.cachedHead = last) };
  }

  /** The entries' rows chained after `from`, and the head they leave. */
  private chain(from: ChainHead, entries: AuditEntry[]): { stmts: Statement[]; last: ChainHead } {
    let { seq, hash } = from;
    const stmts: Statement[] = [];
    for (const entry of entries) {
      seq += 1;
      const fields = {
        seq,
        id: this.newId(),
        terminal_id: this.terminalId,
        at: entry.at ?? this.now(),
        hlc: this.hlc.tick(),
        employee_id: entry.employeeId ?? null,
        approver_id: entry.approverId ?? null,
        action: entry.action,
        entity_type: entry.entityType ?? null,
        entity_id: entry.entityId ?? null,
        detail_json: entry.detail == null ? null : canonicalJson(entry.detail),
      };
      const row: AuditRow = { ...fields, prev_hash: hash, hash: rowHash(hash, fields) };
      hash = row.hash;
      stmts.push(
        insertStatement("audit_log", { ...row }),
        insertStatement("outbox", {
          stream: "audit",
          entity_id: row.id,
          payload_json: JSON.stringify(row),
          hlc: row.hlc,
          created_at: row.at,
          next_try_at: row.at,
        }),
      );
    }
    return { stmts, last: { seq, hash } };
  }

  /** Audit rows alone, in a batch of their own. */
  append(...entries: AuditEntry[]): Promise<void> {
    return this.enqueue([() => ({ entries, statements: [] })]);
  }

  /** The caller's statements and then the audit rows, stored together or not at all. */
  write(entries: AuditEntry[], statements: Statement[]): Promise<void> {
    return this.enqueue([() => ({ entries, statements })]);
  }

  /**
   * Several audited changes in one batch, stored as `write` would store them one after another:
   * each change's statements, then its audit rows. A change is built only when its turn comes,
   * after the audit rows of the one before, so the clock's ticks keep that order too; a change
   * that builds to null writes nothing.
   */
  writeEach(changes: (() => AuditedWrite | null)[]): Promise<void> {
    return this.enqueue(changes);
  }

  /** Settles once every write queued before the call has settled; never fails. */
  idle(): Promise<void> {
    return this.queue;
  }

  private enqueue(changes: (() => AuditedWrite | null)[]): Promise<void> {
    const step = this.queue.then(async () => {
      try {
        let head = await this.head();
        const batch: Statement[] = [];
        for (const build of changes) {
          const change = build();
          if (!change) continue;
          const { stmts, last } = this.chain(head, change.entries);
          batch.push(...change.statements, ...stmts);
          head = last;
        }
        await this.db.batch(batch);
        this.cachedHead = head;
      } catch (e) {
        // The table is the truth again: the next step reads the committed head.
        this.cachedHead = null;
        throw e;
      }
    });
    this.queue = step.catch(() => undefined);
    return step;
  }

  /** Checks rows given in ascending seq from the first row of the chain. */
  static async verify(rows: AuditRow[]): Promise<VerifyResult> {
    let expectedPrev = GENESIS;
    let expectedSeq = rows[0]?.seq ?? 1;
    for (const row of rows) {
      if (row.seq !== expectedSeq) return { ok: false, brokenAtSeq: row.seq, reason: `gap: expected seq ${expectedSeq}` };
      if (row.prev_hash !== expectedPrev)
        return { ok: false, brokenAtSeq: row.seq, reason: "prev_hash does not match previous row" };
      if (rowHash(row.prev_hash, row) !== row.hash)
        return { ok: false, brokenAtSeq: row.seq, reason: "row contents were altered" };
      expectedPrev = row.hash;
      expectedSeq += 1;
    }
    return { ok: true, count: rows.length };
  }
}
