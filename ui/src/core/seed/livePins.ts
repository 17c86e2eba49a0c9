// A lane made live opens to no credential that the README prints or that anyone would guess: its
// first employees sign in with the store's own PINs, never the demo PINs nor the README example's,
// each a PIN of their own, and no demo badge is held. A live lane's first start takes the PINs from "seedPins"; a lane made live before that is
// given them at its next start, which also removes the demo badges.
import type { LaneConfig } from "../config/laneConfig";
import type { DatabaseClient, Statement } from "../db/databaseClient";
import { systemClock, type Clock } from "../db/hlc";
import { insertStatement } from "../db/statements";
import { badgeLookupHasher, hashPin, verifyPin } from "../staff/hashing";
import { pinPolicyError } from "../staff/pinPolicy";
import { DEMO_STAFF } from "./demoData";
import { readLaneOrigin } from "./laneOrigin";
import { printedPinText } from "./printedPins";

/** "101", "101 and 102", "101, 102 and 900". */
export const listed = (items: readonly string[]): string =>
  items.length < 2 ? (items[0] ?? "") : `${items.slice(0, -1).join(", ")} and ${items[items.length - 1]}`;

const demoPinOf = (code: string) => DEMO_STAFF.find((s) => s.code === code)?.pin;

/** What a PIN of "seedPins" must be, as the refusals ask for it. */
export const STORE_PIN_FORM = "4 to 8 digits, neither one repeated digit nor a sequence, none of the PINs the README prints, and no two alike";

/**
 * Why `pin` cannot be the store's own for the employee `code`, never saying the PIN: any PIN the
 * README prints, whoever holds it, then the policy Staff holds a PIN to. The host says the same of
 * a live lane's first file (src/lib/live_first_pins.cpp).
 */
function seedPinRefusal(code: string, pin: string): string | null {
  const printed = printedPinText(code, pin);
  if (printed) return `"seedPins": ${printed}`;
  const policy = pinPolicyError(pin);
  return policy === null ? null : `"seedPins": the PIN of ${code}: ${policy}`;
}

const seedPinOf = (cfg: LaneConfig, code: string): unknown => (cfg.seedPins as Record<string, unknown> | undefined)?.[code];

/**
 * The first employees' codes that "seedPins" gives one PIN, each group in code order: each of them
 * would know the others' code:PIN, a cashier the supervisor's or the administrator's.
 */
function sharedPins(cfg: LaneConfig): string[][] {
  const byPin = new Map<string, string[]>();
  for (const { code } of DEMO_STAFF) {
    const pin = seedPinOf(cfg, code);
    if (typeof pin === "string") byPin.set(pin, [...(byPin.get(pin) ?? []), code]);
  }
  return [...byPin.values()].filter((codes) => codes.length > 1);
}

const sharedRefusal = (codes: readonly string[]) => `"seedPins": ${listed(codes)} have the same PIN, where each employee needs a PIN of their own`;

/** The store's own PIN for `code` from "seedPins": none where it is missing, refused, or another's too. */
function storePin(cfg: LaneConfig, code: string): string | undefined {
  const pin = seedPinOf(cfg, code);
  if (typeof pin !== "string" || seedPinRefusal(code, pin) !== null) return undefined;
  return sharedPins(cfg).some((codes) => codes.includes(code)) ? undefined : pin;
}

/**
 * Why the PINs that "seedPins" holds for `codes` are refused: each alone in code order, then each
 * PIN one of them shares; the missing are not named.
 */
function refusedSeedPins(cfg: LaneConfig, codes: readonly string[]): string[] {
  const alone = codes.flatMap((code) => {
    const pin = seedPinOf(cfg, code);
    const refusal = typeof pin === "string" ? seedPinRefusal(code, pin) : null;
    return refusal === null ? [] : [refusal];
  });
  const shared = sharedPins(cfg).filter((sharing) => sharing.some((code) => codes.includes(code)));
  return [...alone, ...shared.map(sharedRefusal)];
}

/** What "seedPins" holds now for the codes it must give a PIN to, where it is refused: said after the refusal. */
export function refusedNow(cfg: LaneConfig, codes: readonly string[]): string {
  const refused = refusedSeedPins(cfg, codes);
  return refused.length === 0 ? "" : ` Refused: ${refused.join("; ")}.`;
}

/**
 * Why a live lane's first start cannot give its four first employees the store's own PINs, in the
 * host's words for the same fault (which refuses the file before the lane is made; the table of
 * cases both test is livePinsCases.json); null when it can, or the lane is not live.
 */
export function livePinsProblem(cfg: LaneConfig): string | null {
  if (cfg.mode !== "live") return null;
  const pins = cfg.seedPins as Record<string, unknown> | undefined;
  const codes = DEMO_STAFF.map((s) => s.code);
  const missing = codes.filter((code) => pins?.[code] === undefined);
  // A PIN that is no text is named by the settings' own check, which runs first.
  const wrong = refusedSeedPins(cfg, codes);
  if (missing.length > 0) {
    const needs = `where a live lane's first start needs the store's own PIN for each of ${listed(codes)}`;
    wrong.unshift(pins === undefined ? `there is no "seedPins", ${needs}` : `"seedPins" has no PIN for ${listed(missing)}, ${needs}`);
  }
  if (wrong.length === 0) return null;
  return `lane.config.json has settings the lane cannot run with: ${wrong.join("; ")}. Correct lane.config.json with the lane stopped, then start the lane again.`;
}

/** The PIN a live lane brings its administrator back with: the store's own, or none. */
export const liveAdminPin = (cfg: LaneConfig, code: string): string | null => storePin(cfg, code) ?? null;

/** What a start changed to take a lane made live off the demo credentials, by employee code. */
export interface DemoCredentialsCleared {
  /** Whose demo PIN was replaced by the store's own. */
  pins: string[];
  /** Whose demo badge was removed. */
  badges: string[];
}

interface Cleared {
  codes: string[];
  statements: Statement[];
}

/**
 * The first employees (by their codes, in any state: one deactivated or deleted may be brought
 * back) who still hold their demo PINs get the store's own from "seedPins"; the start is refused,
 * before anything is written, where "seedPins" has none for one of them. Checked until the lane's
 * record says no demo PIN is left, then never again: each check costs a slow PIN hash per employee.
 */
async function demoPinsReplaced(db: DatabaseClient, cfg: LaneConfig, now: Clock, pinIterations?: number): Promise<Cleared> {
  const origin = await readLaneOrigin(db);
  if (origin && !origin.demoPins) return { codes: [], statements: [] };
  const codes = DEMO_STAFF.map((s) => s.code);
  const rows = await db.all<{ id: string; code: string; pin_hash: string }>(
    `SELECT id, code, pin_hash FROM employee WHERE code IN (${codes.map(() => "?").join(", ")}) AND pin_hash IS NOT NULL ORDER BY code`,
    codes,
  );
  // A stored text that no PIN verifies (another scheme, a damaged count) holds no demo PIN either.
  const demo = await Promise.all(rows.map((r) => verifyPin(demoPinOf(r.code)!, r.pin_hash).catch(() => false)));
  const holding = rows.filter((_, i) => demo[i]);
  // A lane without its record and no demo PIN is no lane at all yet: its first data writes the record.
  if (!origin && holding.length === 0) return { codes: [], statements: [] };
  const unset = holding.filter((r) => storePin(cfg, r.code) === undefined).map((r) => r.code);
  if (unset.length > 0) {
    const one = unset.length === 1;
    throw new Error(
      `This live lane's ${one ? "employee" : "employees"} ${listed(unset)} still ${one ? "has the demo PIN" : "have the demo PINs"} ` +
        `that the README prints, which a live lane does not take. Put the store's own PIN for ${listed(unset)} under "seedPins" in ` +
        `lane.config.json (${STORE_PIN_FORM}), then start the lane again: the start replaces the demo ` +
        `${one ? "PIN with it" : "PINs with them"}.${refusedNow(cfg, unset)}`,
    );
  }
  const statements: Statement[] = [];
  const at = now();
  for (const r of holding) {
    const pinHash = await hashPin(storePin(cfg, r.code)!, pinIterations);
    statements.push(
      { sql: "UPDATE employee SET pin_hash = ?, pin_changed_at = ?, version = version + 1 WHERE id = ?", params: [pinHash, at, r.id] },
      // As a PIN saved in the back office does, the new PIN starts with no failures counted.
      { sql: "DELETE FROM auth_failure WHERE employee_id = ?", params: [r.id] },
    );
  }
  statements.push(insertStatement("lane_origin", { id: 1, mode: cfg.mode, demo_pins: false }, "ON CONFLICT(id) DO UPDATE SET demo_pins = 0"));
  return { codes: holding.map((r) => r.code), statements };
}

/**
 * The demo badges held by anyone, in any form they were enrolled as (as a lane made live by an
 * earlier version, or a hand enrolment, left them): removed at every start, at the cost of sixteen
 * keyed hashes. The lane refuses them at every door all the same; removed, Staff no longer shows a
 * badge that works nowhere.
 */
async function demoBadgesRemoved(db: DatabaseClient, badgeKey: Uint8Array): Promise<Cleared> {
  const hashesOf = badgeLookupHasher(badgeKey);
  const hashes = DEMO_STAFF.flatMap((s) => (s.badgeUid === null ? [] : hashesOf(s.badgeUid)));
  const rows = await db.all<{ id: string; code: string }>(
    `SELECT id, code FROM employee WHERE badge_uid_hash IN (${hashes.map(() => "?").join(", ")}) ORDER BY code`,
    hashes,
  );
  return {
    codes: rows.map((r) => r.code),
    statements: rows.map((r) => ({ sql: "UPDATE employee SET badge_uid_hash = NULL, version = version + 1 WHERE id = ?", params: [r.id] })),
  };
}

/**
 * Takes a lane that runs live, or was made live, off the demo credentials in one batch: the demo
 * PINs its first employees still hold (refused, with nothing written, where "seedPins" lacks the
 * store's own for one of them) and the demo badges anyone holds.
 */
export async function clearDemoCredentials(
  db: DatabaseClient,
  cfg: LaneConfig,
  badgeKey: Uint8Array,
  options: { now?: Clock; pinIterations?: number } = {},
): Promise<DemoCredentialsCleared> {
  const pins = await demoPinsReplaced(db, cfg, options.now ?? systemClock, options.pinIterations);
  const badges = await demoBadgesRemoved(db, badgeKey);
  const statements = [...pins.statements, ...badges.statements];
  if (statements.length > 0) await db.batch(statements);
  return { pins: pins.codes, badges: badges.codes };
}

/** The log's line on what a start cleared; null where it cleared nothing. */
export function clearedLine({ pins, badges }: DemoCredentialsCleared): string | null {
  const replaced = `the demo PINs of ${listed(pins)} were replaced by the store's own from "seedPins"`;
  if (pins.length > 0 && badges.length > 0) return `boot: ${replaced}, and the demo badges of ${listed(badges)} removed`;
  if (pins.length > 0) return `boot: ${replaced}`;
  if (badges.length > 0) return `boot: the demo badges of ${listed(badges)} were removed: a lane made live takes none`;
  return null;
}
