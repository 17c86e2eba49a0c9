import { createHash } from "node:crypto";
import { describe, expect, test } from "vitest";
import { AuditLog, GENESIS, canonicalAuditRow, type AuditRow } from "./auditLog";

// The chain rebuilt by hand with node's own SHA-256: the canonical row is written out literally.
function chain(n: number): AuditRow[] {
  const rows: AuditRow[] = [];
  let prev = GENESIS;
  for (let seq = 1; seq <= n; seq++) {
    const detail = seq === 2 ? '{"amount":500,"reason":"float"}' : null;
    const canonical =
      `{"action":"cash.drop","approver_id":null,"at":${1700000000000 + seq},"detail_json":${JSON.stringify(detail)},` +
      `"employee_id":"emp-1","entity_id":null,"entity_type":null,"hlc":"h${seq}","id":"id-${seq}","seq":${seq},"terminal_id":"term-01"}`;
    const hash = createHash("sha256").update(prev + canonical).digest("hex");
    rows.push({
      seq,
      id: `id-${seq}`,
      terminal_id: "term-01",
      at: 1700000000000 + seq,
      hlc: `h${seq}`,
      employee_id: "emp-1",
      approver_id: null,
      action: "cash.drop",
      entity_type: null,
      entity_id: null,
      detail_json: detail,
      prev_hash: prev,
      hash,
    });
    prev = hash;
  }
  return rows;
}

describe("AuditLog.verify", () => {
  test("an intact chain and an empty one pass", async () => {
    expect(await AuditLog.verify(chain(4))).toEqual({ ok: true, count: 4 });
    expect(await AuditLog.verify([])).toEqual({ ok: true, count: 0 });
  });

  test.each([
    {
      title: "a middle row deleted",
      damage: (rows: AuditRow[]) => rows.filter((r) => r.seq !== 2),
      result: { ok: false, brokenAtSeq: 3, reason: "gap: expected seq 2" },
    },
    {
      title: "a middle row edited",
      damage: (rows: AuditRow[]) => rows.map((r) => (r.seq === 2 ? { ...r, detail_json: '{"amount":5000,"reason":"float"}' } : r)),
      result: { ok: false, brokenAtSeq: 2, reason: "row contents were altered" },
    },
    {
      title: "a row's hash replaced",
      damage: (rows: AuditRow[]) => rows.map((r) => (r.seq === 3 ? { ...r, hash: "0".repeat(64) } : r)),
      result: { ok: false, brokenAtSeq: 3, reason: "row contents were altered" },
    },
    {
      title: "a list that does not start at the chain's first row",
      damage: (rows: AuditRow[]) => rows.slice(1),
      result: { ok: false, brokenAtSeq: 2, reason: "prev_hash does not match previous row" },
    },
  ])("$title", async ({ damage, result }) => {
    expect(await AuditLog.verify(damage(chain(4)))).toEqual(result);
  });
});

describe("canonicalAuditRow", () => {
  test("exactly the eleven hashed columns, sorted; a missing column is hashed as null", () => {
    const [row] = chain(1);
    const loose = { ...row!, employee_id: undefined, detail_json: undefined, extra: 1 } as unknown as AuditRow;
    expect(canonicalAuditRow(loose)).toBe(
      '{"action":"cash.drop","approver_id":null,"at":1700000000001,"detail_json":null,"employee_id":null,' +
        '"entity_id":null,"entity_type":null,"hlc":"h1","id":"id-1","seq":1,"terminal_id":"term-01"}',
    );
  });
});
