import { AuditLog } from "../src/core/db/auditLog";
import type { DatabaseClient } from "../src/core/db/databaseClient";
import { DevHttpDatabaseClient } from "../src/core/db/devHttpDatabaseClient";
import { HybridLogicalClock } from "../src/core/db/hlc";
import { defaultLaneConfig } from "../src/core/config/laneConfig";
import { DEMO_STAFF, ROLE_MATRIX } from "../src/core/seed/demoData";
import { seedLaneDatabase } from "../src/core/seed/seedLaneDatabase";
import { fromHex } from "../src/core/staff/hashing";
import { makeActor, type Actor } from "../src/core/staff/permissions";
import { BackOfficeService } from "../src/backoffice/backOfficeService";
import type { BackOfficeDeps } from "../src/backoffice/backOfficeTypes";
import { startHost, type RunningHost } from "./host";

export const BADGE_HEX = "5a".repeat(32);
export const STORE_ID = "store-osu";
export const PIN_ITERATIONS = 1000;

/** An Actor with a seeded role's permissions. */
export function actorOf(employeeId: string, role: "cashier" | "supervisor" | "admin"): Actor {
  const grants = ROLE_MATRIX.find((r) => r.code === role)!.permissions;
  return makeActor(employeeId, Object.fromEntries(grants));
}

export const admin = actorOf("emp-bemi", "admin");
export const supervisor = actorOf("emp-naru", "supervisor");

/**
 * A page's back office over the lane database: the service and the store profile's dependencies,
 * with the page's own audit log and clock, as each page of a lane has; `lane` says what kind of
 * lane composed it (a demo lane's when absent).
 */
export function backOfficePage(
  db: DatabaseClient,
  now: () => number = () => Date.now(),
  lane: Pick<BackOfficeDeps, "isDemoBadge" | "refusesPrintedPins"> = {},
) {
  const hlc = new HybridLogicalClock("L01", now);
  const audit = new AuditLog(db, "term-01", hlc, now);
  const service = new BackOfficeService({
    db,
    audit,
    hlc,
    storeId: STORE_ID,
    badgeKey: fromHex(BADGE_HEX),
    now,
    pinIterations: PIN_ITERATIONS,
    ...lane,
  });
  return { audit, hlc, service, profile: { db, audit, hlc, storeId: STORE_ID, now } };
}

/** A new lane database with the store, roles and demo staff (their demo PINs and badges), and a back-office service on it. */
export async function backOfficeLane(
  options: { demoCatalog?: boolean; now?: () => number; wrap?: (db: DatabaseClient) => DatabaseClient } = {},
) {
  const host: RunningHost = await startHost();
  const raw = new DevHttpDatabaseClient(host.token, host.base);
  const db = options.wrap ? options.wrap(raw) : raw;
  const cfg = { ...defaultLaneConfig(BADGE_HEX), mode: "live" };
  await seedLaneDatabase(db, cfg, {
    badgeKey: fromHex(BADGE_HEX),
    demoCatalog: options.demoCatalog ?? false,
    staff: DEMO_STAFF,
    pinIterations: PIN_ITERATIONS,
  });
  const { audit, hlc, service } = backOfficePage(db, options.now);
  return { host, db, audit, hlc, service };
}

/** Every row the lane wrote to the tables that a change may touch: a refused change leaves them as they were. */
export async function tableCounts(db: DatabaseClient): Promise<Record<string, number>> {
  const tables = ["department", "product", "product_code", "price", "stock_movement", "employee", "auth_failure", "outbox", "audit_log"];
  const counts: Record<string, number> = {};
  for (const t of tables) counts[t] = (await db.get<{ n: number }>(`SELECT COUNT(*) AS n FROM ${t}`))!.n;
  return counts;
}
