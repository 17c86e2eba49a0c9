import type { AuditRow } from "../src/core/db/auditLog";
import type { DatabaseClient, Statement } from "../src/core/db/databaseClient";
import { insertStatement } from "../src/core/db/statements";
import { extendQty } from "../src/core/pricing/money";
import { badgeUidHash, fromHex, hashPin } from "../src/core/staff/hashing";

// Few iterations keep the tests fast; verifyPin reads the count from the stored text.
const TEST_PIN_ITERATIONS = 1000;
export const BADGE_KEY = fromHex("5a".repeat(32));

export interface StaffMember {
  id: string;
  code: string;
  role: "cashier" | "supervisor";
  pin?: string;
  badge?: string;
  active?: boolean;
}

const ROLE_PERMISSIONS: Record<StaffMember["role"], Record<string, number | null>> = {
  cashier: { "cash.drop": 20000, "line.void": 0 },
  supervisor: { "cash.drop": null, "drawer.no_sale": null, "line.void": null },
};

/** Roles with their permissions and the given staff, with PINs hashed as the lane stores them. */
export async function seedStaff(db: DatabaseClient, staff: StaffMember[]): Promise<void> {
  const statements: Statement[] = [];
  for (const [code, permissions] of Object.entries(ROLE_PERMISSIONS)) {
    const name = code[0]!.toUpperCase() + code.slice(1);
    statements.push(insertStatement("role", { id: `r-${code}`, code, name, version: 1 }, "ON CONFLICT(id) DO NOTHING"));
    for (const [permission, limit] of Object.entries(permissions)) {
      statements.push(
        insertStatement(
          "role_permission",
          { role_id: `r-${code}`, permission, limit_amount: limit, version: 1 },
          "ON CONFLICT DO NOTHING",
        ),
      );
    }
  }
  for (const e of staff) {
    statements.push(
      insertStatement("employee", {
        id: e.id,
        code: e.code,
        display_name: e.id,
        role_id: `r-${e.role}`,
        pin_hash: e.pin ? await hashPin(e.pin, TEST_PIN_ITERATIONS) : null,
        badge_uid_hash: e.badge ? await badgeUidHash(BADGE_KEY, e.badge) : null,
        active: e.active === false ? 0 : 1,
        version: 1,
      }),
    );
  }
  await db.batch(statements);
}

/** The audit rows written after the given seq, oldest first. */
export async function auditSince(db: DatabaseClient, seq: number) {
  const rows = await db.all<AuditRow & Record<string, unknown>>(
    "SELECT * FROM audit_log WHERE seq > ? ORDER BY seq",
    [seq],
  );
  return rows.map((r) => ({
    action: r.action,
    employeeId: r.employee_id,
    approverId: r.approver_id,
    detail: r.detail_json === null ? null : (JSON.parse(r.detail_json) as unknown),
  }));
}

export async function lastAuditSeq(db: DatabaseClient): Promise<number> {
  return (await db.get<{ seq: number }>("SELECT COALESCE(MAX(seq), 0) AS seq FROM audit_log"))!.seq;
}

export interface FixtureLine {
  qty_milli: number;
  unit_price: number;
  weight_g?: number;
  voided?: boolean;
  price_source?: "list" | "override";
  discounts?: { kind: "promotion" | "manual_amt"; amount: number }[];
}

export interface FixtureSale {
  id: string;
  receipt_no: string;
  kind?: "sale" | "return";
  training?: boolean;
  subtotal: number;
  discount_total?: number;
  total: number;
  adjustment_total?: number;
  lines?: FixtureLine[];
  payments: { tender: string; approved_amount: number; status?: string }[];
  taxes?: { tax_rate_id: string; rate_ppm: number; taxable_amount: number; tax_amount: number }[];
  fiscal?: "pending" | "stamped" | "rejected";
}

let fiscalCounter = 0;

/** The rows a completed sale or refund leaves behind, written straight into the session. */
export function saleStatements(sessionId: string, sale: FixtureSale, at: number): Statement[] {
  const statements: Statement[] = [
    insertStatement("sale", {
      id: sale.id,
      store_id: "store-osu",
      terminal_id: "term-01",
      till_session_id: sessionId,
      employee_id: "emp-ama",
      receipt_no: sale.receipt_no,
      business_date: "2026-01-01",
      kind: sale.kind ?? "sale",
      status: "completed",
      training_mode: sale.training ?? false,
      subtotal: sale.subtotal,
      discount_total: sale.discount_total ?? 0,
      total: sale.total,
      adjustment_total: sale.adjustment_total ?? 0,
      started_at: at,
      completed_at: at,
      hlc: `${at}-0000-L01`,
    }),
  ];
  (sale.lines ?? []).forEach((line, i) => {
    const id = `${sale.id}-l${i + 1}`;
    const extended = line.voided ? 0 : extendQty(line.qty_milli, line.unit_price);
    statements.push(
      insertStatement("sale_line", {
        id,
        sale_id: sale.id,
        line_no: i + 1,
        product_id: `p-${i + 1}`,
        entry_method: line.weight_g ? "scale" : "scan",
        description: `item ${i + 1}`,
        qty_milli: line.qty_milli,
        weight_g: line.weight_g ?? null,
        unit_price: line.unit_price,
        price_source: line.price_source ?? "list",
        tax_class_id: "tc-std",
        extended_amount: extended,
        net_amount: extended,
        voided: line.voided ?? false,
        created_at: at,
      }),
      ...(line.discounts ?? []).map((d, k) =>
        insertStatement("sale_line_discount", { id: `${id}-d${k}`, sale_line_id: id, kind: d.kind, amount: d.amount, label: d.kind }),
      ),
    );
  });
  sale.payments.forEach((p, i) =>
    statements.push(
      insertStatement("payment", {
        id: `${sale.id}-p${i + 1}`,
        sale_id: sale.id,
        seq: i + 1,
        tender: p.tender,
        status: p.status ?? "captured",
        requested_amount: p.approved_amount,
        approved_amount: p.approved_amount,
        idempotency_key: `${sale.id}-p${i + 1}`,
        created_at: at,
        updated_at: at,
      }),
    ),
  );
  for (const tax of sale.taxes ?? []) statements.push(insertStatement("sale_tax", { sale_id: sale.id, ...tax }));
  if (sale.fiscal) {
    statements.push(
      insertStatement("fiscal_record", {
        device_id: "MRC-TEST",
        counter: ++fiscalCounter,
        sale_id: sale.id,
        kind: sale.kind === "return" ? "refund" : "sale",
        status: sale.fiscal,
        receipt_json: "{}",
        issued_at: at,
      }),
    );
  }
  return statements;
}
