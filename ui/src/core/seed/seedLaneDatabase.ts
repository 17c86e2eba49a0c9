import { gtinCheckDigit, padGtin14 } from "../barcode/gtin";
import type { LaneConfig } from "../config/laneConfig";
import { seedPinsWrong } from "../config/laneConfigCheck";
import type { DatabaseClient, Statement } from "../db/databaseClient";
import { systemClock, type Clock } from "../db/hlc";
import { newUuidV7 } from "../db/ids";
import { insertStatement } from "../db/statements";
import { badgeUidHash, hashPin } from "../staff/hashing";
import { originStatement, readLaneOrigin } from "./laneOrigin";
import { liveAdminPin, livePinsProblem, refusedNow, STORE_PIN_FORM } from "./livePins";
import {
  BOOTSTRAP_ADMIN,
  DEMO_PRODUCTS,
  DEMO_PROMOTIONS,
  DEMO_RULES,
  DEMO_STAFF,
  DEPARTMENT_AGE_MIN,
  ROLE_MATRIX,
  TAX_CLASS_IDS,
  type StaffEntry,
} from "./demoData";

export interface SeedOptions {
  badgeKey: Uint8Array<ArrayBuffer>;
  demoCatalog: boolean;
  /** The demo staff, with the PINs of the configuration's `seedPins`, when absent. */
  staff?: readonly StaffEntry[];
  pinIterations?: number;
  /** When a PIN of the store's own is set, as Staff shows it; the system clock when absent. */
  now?: Clock;
}

/**
 * PINs of the seeded staff by employee code. They are the lane's first credentials, so a lane may
 * set its own under the configuration key `seedPins`; the demo values apply otherwise.
 */
export function seedPins(cfg: LaneConfig): Record<string, string> {
  const pins: Record<string, string> = Object.fromEntries(DEMO_STAFF.map((s) => [s.code, s.pin]));
  const configured = cfg.seedPins;
  if (configured === undefined) return pins;
  const wrong = seedPinsWrong(configured);
  if (wrong.length > 0) throw new Error(wrong.join("; "));
  return { ...pins, ...(configured as Record<string, string>) };
}

/**
 * The first employees of a new lane. A live lane's get the store's own PINs, and no badge: the demo
 * staff's PINs and badge numbers are printed in the README, so each badge is enrolled in Staff.
 */
function firstStaff(cfg: LaneConfig): StaffEntry[] {
  const pins = seedPins(cfg);
  const live = cfg.mode === "live";
  const problem = livePinsProblem(cfg);
  if (problem !== null) throw new Error(problem);
  return DEMO_STAFF.map((s) => ({ ...s, pin: pins[s.code] ?? s.pin, badgeUid: live ? null : s.badgeUid }));
}

const holdsDemoPin = (entry: StaffEntry) => DEMO_STAFF.some((s) => s.code === entry.code && s.pin === entry.pin);

export async function hasEmployees(db: DatabaseClient): Promise<boolean> {
  const row = await db.get<{ n: number }>("SELECT COUNT(*) n FROM employee");
  return (row?.n ?? 0) > 0;
}

const capitalised = (code: string) => code[0]!.toUpperCase() + code.slice(1);
const roleId = (code: string) => `r-${code}`;

/** The EAN-13 of the i-th demo product sold by the piece. */
export function demoEan13(i: number): string {
  const body = ("603" + String(1_000_000 + 137 * i).padStart(7, "0") + String(10 + i).padStart(2, "0")).slice(0, 12);
  return body + String(gtinCheckDigit(body));
}

function roleStatements(suffix = ""): Statement[] {
  return ROLE_MATRIX.flatMap((role) => [
    insertStatement("role", { id: roleId(role.code), code: role.code, name: capitalised(role.code), version: 1 }, suffix),
    ...role.permissions.map(([permission, limit]) =>
      insertStatement("role_permission", { role_id: roleId(role.code), permission, limit_amount: limit, version: 1 }, suffix),
    ),
  ]);
}

async function employeeStatement(entry: StaffEntry, options: SeedOptions, now: number): Promise<Statement> {
  return insertStatement("employee", {
    id: entry.id,
    code: entry.code,
    display_name: entry.displayName,
    role_id: roleId(entry.role),
    pin_hash: await hashPin(entry.pin, options.pinIterations),
    badge_uid_hash: entry.badgeUid ? await badgeUidHash(options.badgeKey, entry.badgeUid) : null,
    version: 1,
    // Staff's "PIN set" says when the store's own PIN was set; a demo PIN was never set by anyone.
    pin_changed_at: holdsDemoPin(entry) ? null : now,
  });
}

function catalogueStatements(): Statement[] {
  const statements: Statement[] = [
    insertStatement("department", { id: "store", parent_id: null, code: "STORE", name: "All departments", age_min: null, version: 1 }),
  ];
  for (const dep of [...new Set(DEMO_PRODUCTS.map((d) => d.department))]) {
    statements.push(
      insertStatement("department", {
        id: dep,
        parent_id: "store",
        code: dep.toUpperCase(),
        name: capitalised(dep),
        age_min: DEPARTMENT_AGE_MIN[dep] ?? null,
        version: 1,
      }),
    );
  }
  let eanIndex = 0;
  for (const product of DEMO_PRODUCTS) {
    const weighed = product.unit === "kg";
    statements.push(
      insertStatement("product", {
        id: product.id,
        sku: product.id.toUpperCase(),
        name: product.name,
        receipt_name: product.name.slice(0, 24),
        department_id: product.department,
        tax_class_id: TAX_CLASS_IDS[product.taxClass],
        sell_unit: product.unit,
        is_weighed: weighed,
        age_min: product.ageMin ?? null,
        discountable: product.discountable,
        returnable: 1,
        version: 1,
      }),
      insertStatement("price", {
        id: `pr-${product.id}`,
        product_id: product.id,
        store_id: null,
        price_list: "regular",
        unit_price: product.price,
        effective_from: 0,
        version: 1,
      }),
    );
    if (!weighed) {
      const code = padGtin14(demoEan13(eanIndex++));
      statements.push(insertStatement("product_code", { code, product_id: product.id, kind: "ean13", pack_qty_milli: 1000, version: 1 }));
    }
    if (product.plu !== undefined) {
      statements.push(
        insertStatement("product_code", { code: product.plu, product_id: product.id, kind: "plu", pack_qty_milli: 1000, version: 1 }),
      );
    }
  }
  for (const rule of DEMO_RULES) {
    statements.push(
      insertStatement("variable_measure_rule", {
        id: rule.id,
        prefix: rule.prefix,
        total_length: 13,
        item_start: 2,
        item_len: 5,
        value_start: 7,
        value_len: 5,
        value_kind: rule.valueKind,
        value_decimals: rule.valueDecimals,
        priority: 0,
        version: 1,
      }),
    );
  }
  for (const promo of DEMO_PROMOTIONS) {
    statements.push(
      insertStatement("promotion", {
        id: promo.id,
        code: promo.code,
        name: promo.name,
        kind: promo.rule.kind,
        rule_json: promo.rule,
        priority: promo.priority,
        stackable: promo.stackable,
        exclusive_group: null,
        requires_member: promo.requiresMember,
        starts_at: 0,
        ends_at: null,
        schedule_json: null,
        max_per_txn: null,
        version: 1,
      }),
    );
  }
  return statements;
}

function storeStatements(cfg: LaneConfig): Statement[] {
  return [
    insertStatement("store", {
      id: cfg.storeId,
      code: cfg.storeCode,
      name: cfg.storeName,
      timezone: cfg.timezone,
      currency: cfg.currency,
      tax_inclusive: 1,
      cash_rounding: 1,
      country: "GH",
      seller_tax_id: cfg.sellerTaxId,
      address_json: JSON.stringify(cfg.storeAddress),
      version: 1,
    }),
    insertStatement("terminal", {
      id: cfg.terminalId,
      store_id: cfg.storeId,
      code: cfg.terminalCode,
      lane_number: cfg.laneNumber,
      kind: "staffed",
      receipt_prefix: cfg.receiptPrefix,
      fiscal_device_id: cfg.fiscalDeviceId,
      version: 1,
    }),
  ];
}

async function roleCount(db: DatabaseClient): Promise<number> {
  return (await db.get<{ n: number }>("SELECT COUNT(*) n FROM role"))?.n ?? 0;
}

/** Writes a new lane's first data in one batch; on later starts only keeps an administrator. */
export async function seedLaneDatabase(db: DatabaseClient, cfg: LaneConfig, options: SeedOptions): Promise<void> {
  if (await hasEmployees(db)) {
    const code = BOOTSTRAP_ADMIN.code;
    // A lane made live, whatever it runs as now, never takes the demo PIN back.
    const madeLive = cfg.mode === "live" || (await readLaneOrigin(db))?.mode === "live";
    const pin = madeLive ? liveAdminPin(cfg, code) : seedPins(cfg)[code]!;
    await ensureBootstrapAdmin(db, options.pinIterations, pin, { now: options.now, refused: refusedNow(cfg, [code]) });
    return;
  }
  const staff = options.staff ?? firstStaff(cfg);
  const employees: Statement[] = [];
  const now = (options.now ?? systemClock)();
  for (const entry of staff) employees.push(await employeeStatement(entry, options, now));
  if ((await roleCount(db)) > 0) {
    // A lane whose staff were all removed outside the till: only the people (and any role that
    // went missing with them) come back, or the lane could never start again.
    await db.batch([...roleStatements("ON CONFLICT DO NOTHING"), ...employees]);
    return;
  }
  await db.batch([
    ...storeStatements(cfg),
    ...roleStatements(),
    ...employees,
    ...(options.demoCatalog ? catalogueStatements() : []),
    originStatement(cfg.mode, staff.some(holdsDemoPin)),
  ]);
}

/**
 * Brings the demo administrator back when no administrator is left; true when it did. A `pin` of
 * null is a live lane's without a PIN of the store's own for it: the start is refused, as the demo
 * PIN would open the lane to anyone who read the README; `refused` then says why "seedPins" gave none.
 */
export async function ensureBootstrapAdmin(
  db: DatabaseClient,
  pinIterations?: number,
  pin: string | null = BOOTSTRAP_ADMIN.pin,
  { now = systemClock, refused = "" }: { now?: Clock; refused?: string } = {},
): Promise<boolean> {
  const admins = await db.get<{ n: number }>(
    "SELECT COUNT(*) n FROM employee e JOIN role r ON r.id = e.role_id WHERE r.code = 'admin' AND e.deleted = 0",
  );
  const adminRole = await db.get<{ id: string }>("SELECT id FROM role WHERE code = 'admin'");
  if ((admins?.n ?? 0) > 0 || !adminRole) return false;
  if (await db.get("SELECT 1 x FROM employee WHERE code = '999'")) return false;
  if (pin === null) {
    throw new Error(
      `This live lane has no administrator left, and a start brings back ${BOOTSTRAP_ADMIN.code} only with the store's own PIN: ` +
        `put one for "${BOOTSTRAP_ADMIN.code}" under "seedPins" in lane.config.json (${STORE_PIN_FORM}), then start the lane again.${refused}`,
    );
  }
  // The demo administrator's row may still exist under another code; a second row with its id
  // would fail this start and every later one.
  const idTaken = await db.get("SELECT 1 x FROM employee WHERE id = ?", [BOOTSTRAP_ADMIN.id]);
  await db.batch([
    insertStatement("employee", {
      id: idTaken ? `emp-${newUuidV7().slice(-12)}` : BOOTSTRAP_ADMIN.id,
      code: BOOTSTRAP_ADMIN.code,
      display_name: BOOTSTRAP_ADMIN.displayName,
      role_id: adminRole.id,
      pin_hash: await hashPin(pin, pinIterations),
      badge_uid_hash: null,
      version: 1,
      pin_changed_at: pin === BOOTSTRAP_ADMIN.pin ? null : now(),
    }),
  ]);
  return true;
}
