import { createHash } from "node:crypto";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { AuditLog, GENESIS, type AuditRow } from "../src/core/db/auditLog";
import type { DatabaseClient, Statement } from "../src/core/db/databaseClient";
import { DevHttpDatabaseClient } from "../src/core/db/devHttpDatabaseClient";
import { HybridLogicalClock } from "../src/core/db/hlc";
import { IpcDatabaseClient } from "../src/core/db/ipcDatabaseClient";
import { devHttpBridge } from "../src/host/devHttp";
import { startHost, type RunningHost } from "./host";
import { batchSql, recordingBridge } from "./support/recordingBridge";

let host: RunningHost;
let db: DevHttpDatabaseClient;
let t = 1700000000000;
const now = () => t;
const hlc = new HybridLogicalClock("L01", now);
let audit: AuditLog;

beforeAll(async () => {
  host = await startHost();
  db = new DevHttpDatabaseClient(host.token, host.base);
  audit = new AuditLog(db, "term-01", hlc, now);
});
afterAll(async () => {
  await host.stop();
});

const rows = () => db.all<AuditRow & Record<string, unknown>>("SELECT * FROM audit_log ORDER BY seq");

describe("the database clients against the host", () => {
  test("get without rows is undefined; a batch without params sends none; both clients agree", async () => {
    const ipc = new IpcDatabaseClient(devHttpBridge(host.token, host.base));
    for (const client of [db, ipc]) {
      expect(await client.get("SELECT 1 AS x WHERE 0")).toBeUndefined();
      expect(await client.all("SELECT ? AS a, ? AS b", [true, { k: [1] }])).toEqual([{ a: 1, b: '{"k":[1]}' }]);
      await client.batch([{ sql: "DELETE FROM cart_checkpoint WHERE terminal_id = 'scratch'" }, { sql: "DELETE FROM suspended_cart WHERE id = 'scratch'", params: null }]);
    }
  });

  test("a statement without params goes out with an empty list, and only sql and params cross", async () => {
    const wire = recordingBridge(host.token, host.base);
    await new IpcDatabaseClient(wire).batch([
      { sql: "DELETE FROM suspended_cart WHERE id = 'scratch'" },
      { sql: "DELETE FROM suspended_cart WHERE id = ?", params: [1], note: "dropped" } as { sql: string; params: unknown[] },
    ]);
    expect(wire.sent).toEqual([
      {
        command: "db_batch",
        args: { statements: [{ sql: "DELETE FROM suspended_cart WHERE id = 'scratch'", params: [] }, { sql: "DELETE FROM suspended_cart WHERE id = ?", params: [1] }] },
      },
    ]);
  });

  test("a failed batch rejects with the host's text and keeps nothing", async () => {
    await expect(
      db.batch([
        { sql: "INSERT INTO local_sequence (name, value) VALUES (?, ?)", params: ["scratch", 1] },
        { sql: "INSERT INTO no_such_table VALUES (1)" },
      ]),
    ).rejects.toBe("no such table: no_such_table: INSERT INTO no_such_table VALUES (1)");
    expect(await db.get("SELECT 1 AS x FROM local_sequence WHERE name = 'scratch'")).toBeUndefined();
  });
});

describe("the audit chain", () => {
  test("three entries chain from the genesis marker, each with its outbox row, and verify", async () => {
    await audit.append({ action: "auth.login", employeeId: "emp-1" });
    t += 5;
    await audit.append(
      { action: "cash.drop", employeeId: "emp-1", approverId: "emp-2", entityType: "cash_movement", entityId: "cm-1", detail: { reason: "float", amount: 500 } },
      { action: "drawer.no_sale", employeeId: "emp-1", detail: {}, at: 1600000000000 },
    );
    const stored = await rows();
    expect(stored.map((r) => [r.seq, r.action, r.detail_json])).toEqual([
      [1, "auth.login", null],
      [2, "cash.drop", '{"amount":500,"reason":"float"}'],
      [3, "drawer.no_sale", "{}"],
    ]);
    expect(stored[0]!.prev_hash).toBe(GENESIS);
    expect(stored[2]!.prev_hash).toBe(stored[1]!.hash);
    expect(stored.map((r) => r.hlc)).toEqual(["1700000000000-0000-L01", "1700000000005-0000-L01", "1700000000005-0001-L01"]);

    // Recomputed here from the stored columns with node's own SHA-256.
    let prev = GENESIS;
    for (const r of stored) {
      const canonical =
        `{"action":${JSON.stringify(r.action)},"approver_id":${JSON.stringify(r.approver_id)},"at":${r.at},` +
        `"detail_json":${JSON.stringify(r.detail_json)},"employee_id":${JSON.stringify(r.employee_id)},` +
        `"entity_id":${JSON.stringify(r.entity_id)},"entity_type":${JSON.stringify(r.entity_type)},"hlc":"${r.hlc}",` +
        `"id":"${r.id}","seq":${r.seq},"terminal_id":"term-01"}`;
      expect(r.hash).toBe(createHash("sha256").update(prev + canonical).digest("hex"));
      prev = r.hash;
    }

    const outbox = await db.all<{ entity_id: string; payload_json: string; hlc: string; created_at: number; next_try_at: number }>(
      "SELECT entity_id, payload_json, hlc, created_at, next_try_at FROM outbox WHERE stream = 'audit' ORDER BY seq",
    );
    expect(outbox.map((o) => [o.entity_id, o.hlc, o.created_at, o.next_try_at])).toEqual(
      stored.map((r) => [r.id, r.hlc, r.at, r.at]),
    );
    expect(outbox[2]!.created_at).toBe(1600000000000);
    const columns = ["seq", "id", "terminal_id", "at", "hlc", "employee_id", "approver_id", "action", "entity_type", "entity_id", "detail_json", "prev_hash", "hash"];
    expect(outbox[1]!.payload_json).toBe(JSON.stringify(stored[1], columns));

    expect(await AuditLog.verify(stored)).toEqual({ ok: true, count: 3 });
    const altered = stored.map((r) => (r.seq === 2 ? { ...r, employee_id: "emp-9" } : r));
    expect(await AuditLog.verify(altered)).toEqual({ ok: false, brokenAtSeq: 2, reason: "row contents were altered" });
  });

  test("a write whose own statement fails stores nothing and skips no number", async () => {
    const outboxBefore = (await db.get<{ n: number }>("SELECT COUNT(*) n FROM outbox"))!.n;
    const failing = audit.write([{ action: "shift.open", employeeId: "emp-1" }], [
      { sql: "INSERT INTO till_session (id) VALUES (?)", params: ["ts-broken"] },
    ]);
    const idle = audit.idle();
    await expect(failing).rejects.toMatch(/^NOT NULL constraint failed: till_session\./);
    await expect(idle).resolves.toBeUndefined();
    expect((await db.get<{ n: number }>("SELECT COUNT(*) n FROM outbox"))!.n).toBe(outboxBefore);
    await audit.append({ action: "auth.logout", employeeId: "emp-1" });
    expect((await rows()).map((r) => r.seq)).toEqual([1, 2, 3, 4]);
  });

  test("writes queued together, and a later lane start, keep one unbroken chain", async () => {
    await Promise.all([
      audit.append({ action: "a.1" }),
      audit.write([{ action: "a.2" }], [{ sql: "INSERT INTO local_sequence (name, value) VALUES ('audit-test', 1)" }]),
      audit.append({ action: "a.3" }, { action: "a.4" }),
    ]);
    const restarted = new AuditLog(db, "term-01", hlc, now);
    await restarted.append({ action: "a.5" });
    const stored = await rows();
    expect(stored.slice(4).map((r) => [r.seq, r.action])).toEqual([
      [5, "a.1"],
      [6, "a.2"],
      [7, "a.3"],
      [8, "a.4"],
      [9, "a.5"],
    ]);
    expect(await AuditLog.verify(stored)).toEqual({ ok: true, count: 9 });
    const holed = stored.filter((r) => r.seq !== 6);
    expect(await AuditLog.verify(holed)).toEqual({ ok: false, brokenAtSeq: 7, reason: "gap: expected seq 6" });
  });

  test("one call sends one batch: the caller's statements, then audit row and outbox row per entry", async () => {
    const wire = recordingBridge(host.token, host.base);
    const watched = new AuditLog(new IpcDatabaseClient(wire), "term-01", hlc, now);
    await watched.write([{ action: "b.1" }, { action: "b.2" }], [{ sql: "INSERT INTO local_sequence (name, value) VALUES ('audit-order', 1)" }]);
    const auditInsert =
      "INSERT INTO audit_log (seq, id, terminal_id, at, hlc, employee_id, approver_id, action, entity_type, entity_id, detail_json, prev_hash, hash) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
    const outboxInsert = "INSERT INTO outbox (stream, entity_id, payload_json, hlc, created_at, next_try_at) VALUES (?, ?, ?, ?, ?, ?)";
    expect(wire.sent.map((c) => [c.command, c.args.sql])).toEqual([
      ["db_query", "SELECT seq, hash FROM audit_log ORDER BY seq DESC LIMIT 1"],
      ["db_batch", undefined],
    ]);
    const [sent] = batchSql(wire.sent);
    // First the guard that refuses the batch unless the head it chains on is the newest stored row.
    expect(sent![0]).toMatch(/^INSERT INTO local_sequence \(name, value\) SELECT 'audit chain head not stored', NULL WHERE /);
    expect(sent!.slice(1)).toEqual(["INSERT INTO local_sequence (name, value) VALUES ('audit-order', 1)", auditInsert, outboxInsert, auditInsert, outboxInsert]);
    // The head is read once; later writes cost one batch and no read.
    await watched.append({ action: "b.3" });
    expect(wire.sent.map((c) => c.command)).toEqual(["db_query", "db_batch", "db_batch"]);
    expect(await AuditLog.verify(await rows())).toMatchObject({ ok: true });
  });

  test("a write on a stale head is refused by the guard and built again on the stored head: nothing collides", async () => {
    const stale = new AuditLog(db, "term-01", hlc, now);
    await stale.append({ action: "c.1" });
    await new AuditLog(db, "term-01", hlc, now).append({ action: "c.2" });
    const before = await rows();
    await stale.write([{ action: "c.3" }], [{ sql: "INSERT INTO local_sequence (name, value) VALUES ('audit-stale', 1)" }]);
    const after = await rows();
    expect(after.slice(before.length)).toMatchObject([{ seq: before.at(-1)!.seq + 1, action: "c.3", prev_hash: before.at(-1)!.hash }]);
    expect(await db.all("SELECT value FROM local_sequence WHERE name = 'audit-stale'")).toEqual([{ value: 1 }]);
    expect(await AuditLog.verify(after)).toEqual({ ok: true, count: after.length });
  });

  test("a write stored whose answer was lost resolves, is stored once, and the next write chains after it", async () => {
    const lossy: DatabaseClient = {
      all: (sql, params) => db.all(sql, params),
      get: (sql, params) => db.get(sql, params),
      batch: async (statements) => {
        await db.batch(statements);
        if (statements.some((s) => s.sql.includes("'audit-lost'"))) throw new Error("connection reset");
      },
    };
    const log = new AuditLog(lossy, "term-01", hlc, now);
    const before = await rows();
    await log.write([{ action: "d.1" }], [{ sql: "INSERT INTO local_sequence (name, value) VALUES ('audit-lost', 1)" }]);
    await log.append({ action: "d.2" });
    const after = await rows();
    expect(after.slice(before.length).map((r) => [r.seq - before.length, r.action])).toEqual([
      [1, "d.1"],
      [2, "d.2"],
    ]);
    expect(await db.all("SELECT value FROM local_sequence WHERE name = 'audit-lost'")).toEqual([{ value: 1 }]);
    expect(await AuditLog.verify(after)).toEqual({ ok: true, count: after.length });
    // A write that was refused is still a failure.
    await expect(log.write([{ action: "d.3" }], [{ sql: "INSERT INTO local_sequence (name, value) VALUES ('audit-lost', 2)" }])).rejects.toMatch(/UNIQUE/);
  });

  test("two pages appending at once, 100 entries each: 200 rows, one unbroken chain", async () => {
    const before = (await rows()).length;
    const page = (name: string) => {
      const clock = new HybridLogicalClock(name, now);
      const log = new AuditLog(new DevHttpDatabaseClient(host.token, host.base), "term-01", clock, now);
      return Array.from({ length: 100 }, (_, i) => log.append({ action: `${name}.${i}` }));
    };
    await Promise.all([...page("tab-a"), ...page("tab-b")]);
    const after = await rows();
    expect(after.length - before).toBe(200);
    for (const tab of ["tab-a", "tab-b"]) {
      // Each page's own entries keep the order it wrote them in.
      const own = after.filter((r) => r.action.startsWith(`${tab}.`)).map((r) => r.action);
      expect(own).toEqual(Array.from({ length: 100 }, (_, i) => `${tab}.${i}`));
    }
    expect(await AuditLog.verify(after)).toEqual({ ok: true, count: after.length });
  });

  // The first two batches are sent at once on two connections; the host may run either first.
  test.each([
    ["the first", false],
    ["the second", true],
  ])("a held chain: batches sent before the one they follow has answered are stored in order, or refused whole (%s runs first)", async (_, secondFirst) => {
    const write = (action: string, sql = "UPDATE store SET id = id WHERE 0") => () => ({ statements: [{ sql }], entries: [{ action }] });
    const refusedByGuard = /^NOT NULL constraint failed: local_sequence\.value/;
    const answered = new Map<string, () => void>();
    const answers = new Map(["d.1", "d.3"].map((action) => [action, new Promise<void>((r) => answered.set(action, r))]));
    const holding = (statements: Statement[], action: string) => JSON.stringify(statements).includes(`"${action}"`);
    const ordered: DatabaseClient = {
      all: (sql, params) => db.all(sql, params),
      get: (sql, params) => db.get(sql, params),
      batch: async (statements) => {
        if (holding(statements, secondFirst ? "d.1" : "d.3")) await answers.get(secondFirst ? "d.3" : "d.1");
        try {
          return await db.batch(statements);
        } finally {
          for (const action of ["d.1", "d.3"]) if (holding(statements, action)) answered.get(action)!();
        }
      },
    };
    const log = new AuditLog(ordered, "term-01", hlc, now);
    const before = (await rows()).length;
    const held = log.hold(async (chain) => {
      const first = await chain.build([write("d.1"), () => null, write("d.2")]);
      const second = await chain.build([write("d.3")]);
      const sent = await Promise.allSettled([chain.store(first), chain.store(second)]);
      // Run first, the second is refused whole, and stored when sent again after the first.
      expect(sent.map((o) => (o.status === "rejected" ? String(o.reason) : "stored"))).toEqual(
        secondFirst ? ["stored", expect.stringMatching(refusedByGuard)] : ["stored", "stored"],
      );
      if (secondFirst) await chain.store(second);

      // One that runs before the batch it follows is refused; sent again after it, it is stored.
      const third = await chain.build([write("d.4")]);
      const fourth = await chain.build([write("d.5")]);
      await expect(chain.store(fourth)).rejects.toMatch(refusedByGuard);
      await chain.store(third);
      await chain.store(fourth);

      // One built on a batch that failed fails too, and nothing of either is kept.
      const failing = await chain.build([write("d.6", "INSERT INTO no_such_table VALUES (1)")]);
      const builtOnFailure = await chain.build([write("d.7")]);
      const outcomes = await Promise.allSettled([chain.store(failing), chain.store(builtOnFailure)]);
      expect(outcomes.map((o) => (o.status === "rejected" ? String(o.reason) : "stored"))).toEqual([
        expect.stringMatching(/no such table/),
        expect.stringMatching(refusedByGuard),
      ]);
      // Until the chain restarts from the stored head, batches still chain on the failed ones.
      await expect(chain.store(await chain.build([write("d.8")]))).rejects.toMatch(refusedByGuard);
      chain.restart();
      await chain.store(await chain.build([write("d.9")]));
    });
    // Queued while the chain is held: it waits for the hold and follows its last batch.
    const other = log.append({ action: "d.after-hold" });
    await held;
    await other;
    const after = await rows();
    expect(after.slice(before).map((r) => r.action)).toEqual(["d.1", "d.2", "d.3", "d.4", "d.5", "d.9", "d.after-hold"]);
    expect(await AuditLog.verify(after)).toEqual({ ok: true, count: after.length });
    expect(await db.all("SELECT name FROM local_sequence WHERE value IS NULL")).toEqual([]);
  });

  test("the table refuses to change an audit row", async () => {
    await expect(db.batch([{ sql: "UPDATE audit_log SET action = action WHERE seq = 1" }])).rejects.toMatch(
      /^audit_log is append-only/,
    );
  });
});
