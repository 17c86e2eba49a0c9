// A live lane's first employees sign in with the store's own PINs, never with the demo PINs that
// the README prints: a live lane's first start takes them from "seedPins", and a live lane made
// before that is given them at its next start.
import type { LaneConfig } from "../config/laneConfig";
import type { DatabaseClient, Statement } from "../db/databaseClient";
import { insertStatement } from "../db/statements";
import { hashPin, verifyPin } from "../staff/hashing";
import { DEMO_STAFF } from "./demoData";
import { readLaneOrigin } from "./laneOrigin";

/** "101", "101 and 102", "101, 102 and 900". */
export const listed = (items: readonly string[]): string =>
  items.length < 2 ? (items[0] ?? "") : `${items.slice(0, -1).join(", ")} and ${items[items.length - 1]}`;

const demoPinOf = (code: string) => DEMO_STAFF.find((s) => s.code === code)?.pin;

/** The store's own PIN for `code` from "seedPins": none where it is missing or is the demo PIN. */
function storePin(cfg: LaneConfig, code: string): string | undefined {
  const pins = cfg.seedPins as Record<string, string> | undefined;
  const pin = pins?.[code];
  return pin === undefined || pin === demoPinOf(code) ? undefined : pin;
}

/**
 * Why a live lane's first start cannot give its four first employees the store's own PINs, in the
 * host's words for the same fault (which refuses the file before the lane is made); null when it
 * can, or the lane is not live.
 */
export function livePinsProblem(cfg: LaneConfig): string | null {
  if (cfg.mode !== "live") return null;
  const pins = cfg.seedPins as Record<string, string> | undefined;
  const codes = DEMO_STAFF.map((s) => s.code);
  const missing = codes.filter((code) => pins?.[code] === undefined);
  const wrong = DEMO_STAFF.filter((s) => pins?.[s.code] === s.pin).map(
    (s) => `"seedPins": the PIN of ${s.code} is its demo PIN, printed in the README, where a live lane needs the store's own`,
  );
  if (missing.length > 0) {
    const needs = `where a live lane's first start needs the store's own PIN for each of ${listed(codes)}`;
    wrong.unshift(pins === undefined ? `there is no "seedPins", ${needs}` : `"seedPins" has no PIN for ${listed(missing)}, ${needs}`);
  }
  if (wrong.length === 0) return null;
  return `lane.config.json has settings the lane cannot run with: ${wrong.join("; ")}. Correct lane.config.json with the lane stopped, then start the lane again.`;
}

/** The PIN a live lane brings its administrator back with: the store's own, or none. */
export const liveAdminPin = (cfg: LaneConfig, code: string): string | null => storePin(cfg, code) ?? null;

/**
 * At a live start, the first employees (by their codes, active and not deleted) who still hold
 * their demo PINs get the store's own from "seedPins"; the start is refused, before anything is
 * written, where "seedPins" has none for one of them. Checked until the lane's record says no
 * demo PIN is left, then never again: each check costs a slow PIN hash per employee. Answers the
 * codes whose PINs it replaced.
 */
export async function replaceDemoPins(db: DatabaseClient, cfg: LaneConfig, pinIterations?: number): Promise<string[]> {
  const origin = await readLaneOrigin(db);
  if (origin && !origin.demoPins) return [];
  const codes = DEMO_STAFF.map((s) => s.code);
  const rows = await db.all<{ id: string; code: string; pin_hash: string }>(
    `SELECT id, code, pin_hash FROM employee WHERE code IN (${codes.map(() => "?").join(", ")}) AND active = 1 AND deleted = 0 AND pin_hash IS NOT NULL ORDER BY code`,
    codes,
  );
  // A stored text that no PIN verifies (another scheme, a damaged count) holds no demo PIN either.
  const demo = await Promise.all(rows.map((r) => verifyPin(demoPinOf(r.code)!, r.pin_hash).catch(() => false)));
  const holding = rows.filter((_, i) => demo[i]);
  // A lane without its record and no demo PIN is no lane at all yet: its first data writes the record.
  if (!origin && holding.length === 0) return [];
  const unset = holding.filter((r) => storePin(cfg, r.code) === undefined).map((r) => r.code);
  if (unset.length > 0) {
    const one = unset.length === 1;
    throw new Error(
      `This live lane's ${one ? "employee" : "employees"} ${listed(unset)} still ${one ? "has the demo PIN" : "have the demo PINs"} ` +
        `that the README prints, which a live lane does not take. Put the store's own PIN for ${listed(unset)} under "seedPins" in ` +
        `lane.config.json (4 to 8 digits, not the demo PIN), then start the lane again: the start replaces the demo ` +
        `${one ? "PIN with it" : "PINs with them"}.`,
    );
  }
  const statements: Statement[] = [];
  for (const r of holding) {
    statements.push(
      { sql: "UPDATE employee SET pin_hash = ?, version = version + 1 WHERE id = ?", params: [await hashPin(storePin(cfg, r.code)!, pinIterations), r.id] },
      // As a PIN saved in the back office does, the new PIN starts with no failures counted.
      { sql: "DELETE FROM auth_failure WHERE employee_id = ?", params: [r.id] },
    );
  }
  statements.push(insertStatement("lane_origin", { id: 1, mode: cfg.mode, demo_pins: false }, "ON CONFLICT(id) DO UPDATE SET demo_pins = 0"));
  await db.batch(statements);
  return holding.map((r) => r.code);
}
