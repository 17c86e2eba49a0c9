import type { AuditedWrite, AuditEntry, AuditLog } from "../core/db/auditLog";
import { batchGuard, refusedBy } from "../core/db/batchGuard";
import type { DatabaseClient, Statement } from "../core/db/databaseClient";
import type { Clock, HybridLogicalClock } from "../core/db/hlc";
import type { NewId } from "../core/db/ids";
import type { Actor, Permission } from "../core/staff/permissions";
import type { BackOfficeProduct, ProductQuery, Refusal } from "./backOfficeTypes";

/** What the operations of the back-office service share; the service itself provides it. */
export interface BackOfficeContext {
  readonly db: DatabaseClient;
  readonly audit: AuditLog;
  readonly hlc: HybridLogicalClock;
  readonly storeId: string;
  readonly badgeKey: Uint8Array<ArrayBuffer>;
  readonly now: Clock;
  readonly newId: NewId;
  readonly pinIterations: number | undefined;
  isDemoBadge(uid: string): boolean;
  readonly refusesPrintedPins: boolean;
  can(actor: Actor, permission: Permission): boolean;
  outbox(kind: MasterKind, id: string, changes: Record<string, unknown>): Statement;
  products(query?: ProductQuery): Promise<BackOfficeProduct[]>;
}

export type MasterKind = "department" | "product" | "employee" | "store";

/** What one change writes: its rows and its audit entry (written with the actor's id). */
export interface Change {
  statements: Statement[];
  entry: Omit<AuditEntry, "employeeId">;
}

/** The changes' rows and then their audit entries, made by the actor. */
export function auditedWrite(actor: Actor, changes: Change[]): AuditedWrite {
  return {
    entries: changes.map((c) => ({ ...c.entry, employeeId: actor.employeeId })),
    statements: changes.flatMap((c) => c.statements),
  };
}

/** The changes' rows and then their audit rows, all in one batch. */
export function writeChanges(ctx: Pick<BackOfficeContext, "audit">, actor: Actor, changes: Change[]): Promise<void> {
  const { entries, statements } = auditedWrite(actor, changes);
  return ctx.audit.write(entries, statements);
}

/** Named in every check that what a change was built from still holds when it is written. */
const CHANGED_SINCE_READ = "changed since it was read";

/**
 * The first statement of a change built from what it read: the change's batch is refused when
 * `when` holds, as it does once another page or process has written in between what the change
 * would otherwise record as its "before" or would make so a second time.
 */
export function changedWhen(when: string, params: unknown[]): Statement {
  return batchGuard(CHANGED_SINCE_READ, when, params);
}

/** A change's batch is refused unless `valueSql` (one column of at most one row, found with `params`) still gives `read`. */
export function stillReads(valueSql: string, params: unknown[], read: unknown): Statement {
  return changedWhen(`(${valueSql}) IS NOT ?`, [...params, read]);
}

/** Whether a batch was refused because something a change was built from had changed. */
export const changedSinceRead = (error: unknown) => refusedBy(error, CHANGED_SINCE_READ);

/** A change built from what it read and the answer it gives once written (null: nothing to write), or a refusal. */
export type Built<A> = { change: Change | null; answer: A } | Refusal;

// A change refused this many times in a row was written over as often as it was built: it is
// said, rather than tried for as long as another page keeps writing.
const REBUILDS = 5;
const KEPT_CHANGING = "it kept changing elsewhere while it was being saved; try again";

/**
 * Builds a change from the database as it is now and writes it. Its batch checks what it was built
 * from (`stillReads`): when another page or process wrote in between, the change is built again from
 * what that left, so a count, a "before" or an "already so" is the one the write acts on. Only that
 * refusal builds it again, a few times at most; any other failure of the batch is the caller's.
 */
export async function writeBuilt<A>(
  ctx: Pick<BackOfficeContext, "audit">,
  actor: Actor,
  build: () => Promise<Built<A>>,
): Promise<A | Refusal> {
  for (let rebuilt = 0; ; rebuilt += 1) {
    const built = await build();
    if ("ok" in built) return built;
    if (built.change) {
      try {
        await writeChanges(ctx, actor, [built.change]);
      } catch (e) {
        if (!changedSinceRead(e)) throw e;
        if (rebuilt === REBUILDS) throw new Error(KEPT_CHANGING);
        continue;
      }
    }
    return built.answer;
  }
}

export function writeAudited(
  ctx: BackOfficeContext,
  actor: Actor,
  entry: Omit<AuditEntry, "employeeId">,
  statements: Statement[],
): Promise<void> {
  return writeChanges(ctx, actor, [{ statements, entry }]);
}

/** The last 12 hex digits of a new UUIDv7 after a prefix: "dep-", "p-", "emp-". */
export const shortId = (ctx: BackOfficeContext, prefix: string) => prefix + ctx.newId().replace(/-/g, "").slice(-12);
