import type { AuditedWrite, AuditEntry, AuditLog } from "../core/db/auditLog";
import type { DatabaseClient, Statement } from "../core/db/databaseClient";
import type { Clock, HybridLogicalClock } from "../core/db/hlc";
import type { NewId } from "../core/db/ids";
import type { Actor, Permission } from "../core/staff/permissions";
import type { BackOfficeProduct, ProductQuery } from "./backOfficeTypes";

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
export function writeChanges(ctx: BackOfficeContext, actor: Actor, changes: Change[]): Promise<void> {
  const { entries, statements } = auditedWrite(actor, changes);
  return ctx.audit.write(entries, statements);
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
