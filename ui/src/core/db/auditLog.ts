import { canonicalJson } from "../staff/canonicalJson";
import { batchGuard, refusedBy } from "./batchGuard";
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

/** Audited changes chained onto a head, not stored yet; stored, they leave `head`. */
export interface ChainedBatch {
  readonly statements: Statement[];
  readonly head: ChainHead;
}

/** The chain while AuditLog.hold keeps it for one writer. */
export interface HeldChain {
  /**
   * One batch of changes as `write` would store them one after another, chained on the head the
   * batch built before it leaves (the stored head for the first, and after `restart`).
   */
  build(changes: (() => AuditedWrite | null)[]): Promise<ChainedBatch>;
  /**
   * Sends a batch. The database refuses it whole unless the head it was built on is the newest row
   * stored when it runs (`isChainConflict` tells that refusal), so a batch may be sent before the one it follows has answered: when that one fails,
   * or arrives after it, this one is refused too.
   */
  store(batch: ChainedBatch): Promise<void>;
  /** The next batch is built on the head stored in the database: the way on after a failed store. */
  restart(): void;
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

const sameHead = (a: ChainHead, b: ChainHead) => a.seq === b.seq && a.hash === b.hash;

const rowHash = (prevHash: string, row: Omit<AuditRow, "prev_hash" | "hash">) =>
  sha256Hex(prevHash + canonicalAuditRow(row));

/** Named in the guard's statement, so in the database's text when the guard refuses a batch. */
const HEAD_NOT_STORED = "audit chain head not stored";

/**
 * The first statement of every audited batch: it fails, and the batch with it, unless the row the
 * batch chains on is the newest one stored (no row at all for the genesis head). A batch built on
 * a head another page or process has since moved on from, or sent while the batch it follows is on
 * its way and not stored, is then refused whole instead of colliding on seq or chaining onto a row
 * that does not exist.
 */
function chainGuard(from: ChainHead): Statement {
  return from.seq === 0
    ? batchGuard(HEAD_NOT_STORED, "EXISTS (SELECT 1 FROM audit_log)")
    : batchGuard(
        HEAD_NOT_STORED,
        "(NOT EXISTS (SELECT 1 FROM audit_log WHERE seq = ? AND hash = ?) OR EXISTS (SELECT 1 FROM audit_log WHERE seq > ?))",
        [from.seq, from.hash, from.seq],
      );
}

/** Whether a batch was refused because the chain head it was built on is not the newest stored row. */
export function isChainConflict(error: unknown): boolean {
  return refusedBy(error, HEAD_NOT_STORED);
}

/**
 * Whether a batch whose answer was a failure was stored all the same: its last audit row, the head
 * it leaves, is in the table. A batch that chained no row (genesis) wrote nothing to lose.
 */
export async function storedAfterAll(db: DatabaseClient, head: ChainHead): Promise<boolean> {
  if (head.seq === 0) return true;
  return (await db.get("SELECT 1 AS stored FROM audit_log WHERE seq = ? AND hash = ?", [head.seq, head.hash])) !== undefined;
}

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
   * Keeps the chain for `run` alone until it settles: no other write starts meanwhile, so a batch
   * can be built, and sent, on the head the batch before it will leave while that one is still on
   * its way.
   */
  hold<T>(run: (chain: HeldChain) => Promise<T>): Promise<T> {
    const step = this.queue.then(() => {
      // The head after the last batch built, stored or not; null until the first, and after restart.
      let built: ChainHead | null = null;
      return run({
        build: async (changes) => {
          const from = built ?? (await this.head());
          const { statements, head } = this.chainChanges(from, changes);
          built = head;
          return { statements: [chainGuard(from), ...statements], head };
        },
        store: async (batch) => {
          try {
            await this.db.batch(batch.statements);
            // A later batch can only be stored after this one, but its answer may come first.
            if (!this.cachedHead || this.cachedHead.seq < batch.head.seq) this.cachedHead = batch.head;
          } catch (e) {
            this.cachedHead = null;
            throw e;
          }
        },
        restart: () => {
          built = null;
        },
      });
    });
    this.queue = step.then(
      () => undefined,
      () => undefined,
    );
    return step;
  }

  /** Settles once every write queued before the call has settled; never fails. */
  idle(): Promise<void> {
    return this.queue;
  }

  /**
   * The changes' statements, each followed by its audit rows, chained after `from`. A change is
   * built only when its turn comes, after the audit rows of the one before, so the clock's ticks
   * keep that order too; a change that builds to null writes nothing.
   */
  private chainChanges(from: ChainHead, changes: (() => AuditedWrite | null)[]): { statements: Statement[]; head: ChainHead } {
    let head = from;
    const statements: Statement[] = [];
    for (const build of changes) {
      const change = build();
      if (!change) continue;
      const { stmts, last } = this.chain(head, change.entries);
      statements.push(...change.statements, ...stmts);
      head = last;
    }
    return { statements, head };
  }

  private enqueue(changes: (() => AuditedWrite | null)[]): Promise<void> {
    const step = this.queue.then(async () => {
      let from = await this.head();
      for (;;) {
        const { statements, head } = this.chainChanges(from, changes);
        try {
          await this.db.batch([chainGuard(from), ...statements]);
          this.cachedHead = head;
          return;
        } catch (e) {
          // The table is the truth again: the next step reads the committed head.
          this.cachedHead = null;
          if (!isChainConflict(e)) {
            // Only the answer was lost (a connection that dropped on the way back): the rows this
            // batch chained are in the table, so it was stored whole.
            if (head.seq > from.seq && (await storedAfterAll(this.db, head).catch(() => false))) return;
            throw e;
          }
          // Another page or process stored rows after the head this one knew: chain after theirs.
          // Each refusal means the stored chain moved on, so this ends once no one else writes.
          const stored = await this.head().catch(() => from);
          if (sameHead(stored, from)) throw e;
          from = stored;
        }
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
