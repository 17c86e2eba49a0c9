// What the heartbeat tells the service about the lane: its operating system and, while the
// store agrees to share, the store's details and the day's sales.
import type { LaneConfig } from "../core/config/laneConfig";
import type { DatabaseClient } from "../core/db/databaseClient";
import { businessDate } from "../core/sale/calendar";

export interface StoreReport {
  name: string;
  address: string;
  phone: string;
}

export interface DayStats {
  day: string;
  tx: number;
  salesMinor: number;
  currency: string;
}

type Db = Pick<DatabaseClient, "get">;

/** The text inside the user agent's first parentheses, at most 60 characters; "" without them. */
export function osOfUserAgent(userAgent: string): string {
  const open = userAgent.indexOf("(");
  const close = open < 0 ? -1 : userAgent.indexOf(")", open + 1);
  if (close < 0) return "";
  return Array.from(userAgent.slice(open + 1, close)).slice(0, 60).join("");
}

function addressLines(json: unknown): string[] {
  if (typeof json !== "string") return [];
  try {
    const lines: unknown = JSON.parse(json);
    return Array.isArray(lines) ? lines.map(String) : [];
  } catch {
    return [];
  }
}

// A failed read must not stop the heartbeat: the configuration's values and zero figures stand in.
async function rowOrNone<T extends Record<string, unknown>>(db: Db, sql: string, params: unknown[]) {
  try {
    return await db.get<T>(sql, params);
  } catch {
    return undefined;
  }
}

export async function storeReport(db: Db, cfg: LaneConfig): Promise<StoreReport> {
  const row = await rowOrNone<{ name: unknown; address_json: unknown; phone: unknown }>(
    db,
    "SELECT name, address_json, phone FROM store WHERE id = ?",
    [cfg.storeId],
  );
  const lines = addressLines(row?.address_json);
  return {
    name: typeof row?.name === "string" && row.name !== "" ? row.name : cfg.storeName,
    address: (lines.length > 0 ? lines : cfg.storeAddress).join(", "),
    phone: typeof row?.phone === "string" ? row.phone : "",
  };
}

/** Completed sales of the store's calendar day, training sales and refunds left out. */
export async function dayStats(db: Db, cfg: LaneConfig, now: number): Promise<DayStats> {
  const day = businessDate(now, cfg.timezone);
  const row = await rowOrNone<{ n: unknown; total: unknown }>(
    db,
    "SELECT COUNT(*) AS n, SUM(total) AS total FROM sale WHERE business_date = ? AND status = 'completed' AND kind = 'sale' AND training_mode = 0",
    [day],
  );
  return { day, tx: Number(row?.n ?? 0), salesMinor: Number(row?.total ?? 0), currency: cfg.currency };
}
