import { afterAll, beforeAll, beforeEach, describe, expect, test } from "vitest";
import { AuditLog } from "../src/core/db/auditLog";
import type { DatabaseClient } from "../src/core/db/databaseClient";
import { DevHttpDatabaseClient } from "../src/core/db/devHttpDatabaseClient";
import { HybridLogicalClock } from "../src/core/db/hlc";
import { AuthService, type AuthOptions, type LoginResult } from "../src/core/staff/authService";
import { badgeUidHash, hmacSha256Hasher } from "../src/core/staff/hashing";
import { startHost, type RunningHost } from "./host";
import { auditSince, BADGE_KEY, lastAuditSeq, seedStaff } from "./tillFixture";

const T0 = 1767225600000;
let t = T0;
const now = () => t;
let host: RunningHost;
let db: DevHttpDatabaseClient;
let audit: AuditLog;
let mark = 0;

beforeAll(async () => {
  host = await startHost();
  db = new DevHttpDatabaseClient(host.token, host.base);
  audit = new AuditLog(db, "term-01", new HybridLogicalClock("L01", now), now);
  await seedStaff(db, [
    { id: "emp-ama", code: "100", role: "cashier", pin: "2468" },
    { id: "emp-kofi", code: "101", role: "cashier", pin: "1357", badge: "04A1B2C3" },
    { id: "emp-sup", code: "900", role: "supervisor", pin: "9175", badge: "SUP-0001" },
    { id: "emp-gone", code: "300", role: "cashier", pin: "2468", badge: "GONE-01", active: false },
    { id: "emp-nopin", code: "400", role: "cashier" },
  ]);
});
afterAll(async () => {
  await host.stop();
});
beforeEach(async () => {
  t = T0;
  await db.batch([{ sql: "DELETE FROM auth_failure" }]);
  mark = await lastAuditSeq(db);
});

const service = (options: AuthOptions = {}) => new AuthService(db, audit, { now, storeBadgeKey: BADGE_KEY, ...options });
const failures = async (id: string) =>
  db.get<{ failures: number; locked_until: number | null }>("SELECT failures, locked_until FROM auth_failure WHERE employee_id = ?", [id]);
const written = () => auditSince(db, mark);

describe("lockout", () => {
  test("four wrong PINs count down, the fifth locks for 5 minutes, the lock holds to its last millisecond", async () => {
    const auth = service();
    const results = [];
    for (let i = 0; i < 5; i++) results.push(await auth.loginWithPin("100", "0000"));
    expect(results).toEqual([
      { ok: false, reason: "bad_credentials", attemptsLeft: 4 },
      { ok: false, reason: "bad_credentials", attemptsLeft: 3 },
      { ok: false, reason: "bad_credentials", attemptsLeft: 2 },
      { ok: false, reason: "bad_credentials", attemptsLeft: 1 },
      { ok: false, reason: "locked", lockedUntil: 1767225900000 },
    ]);
    expect((await written()).slice(-2)).toEqual([
      { action: "auth.failed", employeeId: "emp-ama", approverId: null, detail: { method: "pin", failures: 5 } },
      { action: "auth.locked", employeeId: "emp-ama", approverId: null, detail: { until: 1767225900000 } },
    ]);

    mark = await lastAuditSeq(db);
    t = T0 + 299_999;
    expect(await auth.loginWithPin("100", "2468")).toEqual({ ok: false, reason: "locked", lockedUntil: 1767225900000 });
    expect(await failures("emp-ama")).toEqual({ failures: 5, locked_until: 1767225900000 });
    expect(await written()).toEqual([]);
    expect(auth.current).toBeNull();
  });

  test("the count runs on after a lock: the 10th failure locks for 10 minutes, the 40th for the 8-hour cap", async () => {
    const auth = service();
    for (let i = 0; i < 5; i++) await auth.loginWithPin("100", "0000");
    t = T0 + 300_000;
    expect(await auth.loginWithPin("100", "0000")).toEqual({ ok: false, reason: "bad_credentials", attemptsLeft: 4 });
    for (let i = 0; i < 3; i++) await auth.loginWithPin("100", "0000");
    expect(await auth.loginWithPin("100", "0000")).toEqual({ ok: false, reason: "locked", lockedUntil: t + 600_000 });

    await db.batch([{ sql: "UPDATE auth_failure SET failures = 39, locked_until = NULL WHERE employee_id = 'emp-ama'" }]);
    expect(await auth.loginWithPin("100", "0000")).toEqual({ ok: false, reason: "locked", lockedUntil: t + 28_800_000 });
  });

  test("during a lock a known badge is refused too; after it a right PIN clears the count", async () => {
    const auth = service();
    for (let i = 0; i < 5; i++) await auth.loginWithPin("101", "0000");
    expect(await auth.loginWithBadge("04a1b2c3 ")).toEqual({ ok: false, reason: "locked", lockedUntil: T0 + 300_000 });
    t = T0 + 300_000;
    expect((await auth.loginWithPin("101", "1357")).ok).toBe(true);
    expect(await failures("emp-kofi")).toBeUndefined();
    expect(await auth.loginWithPin("101", "0000")).toEqual({ ok: false, reason: "bad_credentials", attemptsLeft: 4 });
  });

  test("a badge after wrong PINs clears the count like a right PIN", async () => {
    const auth = service();
    await auth.loginWithPin("101", "0000");
    await auth.loginWithPin("101", "0000");
    expect((await auth.loginWithBadge("04A1B2C3", "approve")).ok).toBe(true);
    expect(await failures("emp-kofi")).toBeUndefined();
    expect(auth.current).toBeNull();
    expect(await auth.loginWithPin("101", "0000")).toEqual({ ok: false, reason: "bad_credentials", attemptsLeft: 4 });
  });

  test("wrong PINs sent at once for one employee are all counted and cannot pass the lock", async () => {
    const auth = service();
    const results = await Promise.all(Array.from({ length: 7 }, () => auth.loginWithPin("100", "0000")));
    // Which call comes first depends on when its lookup returns; the outcomes do not.
    const byOutcome = (r: LoginResult) => (r.ok ? 0 : -(r.attemptsLeft ?? 0));
    expect(results.sort((a, b) => byOutcome(a) - byOutcome(b))).toEqual([
      { ok: false, reason: "bad_credentials", attemptsLeft: 4 },
      { ok: false, reason: "bad_credentials", attemptsLeft: 3 },
      { ok: false, reason: "bad_credentials", attemptsLeft: 2 },
      { ok: false, reason: "bad_credentials", attemptsLeft: 1 },
      { ok: false, reason: "locked", lockedUntil: T0 + 300_000 },
      { ok: false, reason: "locked", lockedUntil: T0 + 300_000 },
      { ok: false, reason: "locked", lockedUntil: T0 + 300_000 },
    ]);
    expect((await failures("emp-ama"))!.failures).toBe(5);
  });
});

describe("sign-in", () => {
  test.each([
    { title: "unknown code", attempt: (a: AuthService) => a.loginWithPin("777", "1234"), result: { ok: false, reason: "unknown" }, audit: [{ action: "auth.unknown", employeeId: null, approverId: null, detail: { method: "pin" } }] },
    { title: "unknown badge", attempt: (a: AuthService) => a.loginWithBadge("NOPE"), result: { ok: false, reason: "unknown" }, audit: [{ action: "auth.unknown", employeeId: null, approverId: null, detail: { method: "badge" } }] },
    { title: "inactive by PIN", attempt: (a: AuthService) => a.loginWithPin("300", "2468"), result: { ok: false, reason: "inactive" }, audit: [] },
    { title: "inactive by badge", attempt: (a: AuthService) => a.loginWithBadge("GONE-01"), result: { ok: false, reason: "inactive" }, audit: [] },
    { title: "no stored PIN counts as wrong", attempt: (a: AuthService) => a.loginWithPin("400", "1234"), result: { ok: false, reason: "bad_credentials", attemptsLeft: 4 }, audit: [{ action: "auth.failed", employeeId: "emp-nopin", approverId: null, detail: { method: "pin", failures: 1 } }] },
  ])("$title", async ({ attempt, result, audit: entries }) => {
    const auth = service();
    expect(await attempt(auth)).toEqual(result);
    expect(await written()).toEqual(entries);
    expect(auth.current).toBeNull();
  });

  test("a code with blanks signs in; a second employee replaces the session with a logged-out entry first", async () => {
    const auth = service();
    let calls = 0;
    auth.onChange(() => calls++);
    const first = await auth.loginWithPin(" 100 ", "2468");
    expect(first).toMatchObject({ ok: true, employee: { id: "emp-ama", code: "100", displayName: "emp-ama", roleId: "r-cashier", roleCode: "cashier" } });
    expect(first.ok && first.actor).toEqual({ employeeId: "emp-ama", permissions: { "cash.drop": { limit: 20000 }, "line.void": { limit: 0 } } });
    t += 10;
    await auth.loginWithBadge("sup-0001");
    expect(auth.current).toMatchObject({ employee: { id: "emp-sup" }, lastActivity: T0 + 10, locked: false });
    expect(calls).toBe(2);
    expect(await written()).toEqual([
      { action: "auth.login", employeeId: "emp-ama", approverId: null, detail: { method: "pin" } },
      { action: "auth.logout", employeeId: "emp-ama", approverId: null, detail: { reason: "replaced" } },
      { action: "auth.login", employeeId: "emp-sup", approverId: null, detail: { method: "badge" } },
    ]);
  });

  test("signing in again as the same employee starts a new session without a logged-out entry", async () => {
    const auth = service();
    await auth.loginWithPin("100", "2468");
    await auth.lock("manual");
    t += 5000;
    await auth.loginWithPin("100", "2468");
    expect(auth.current).toMatchObject({ employee: { id: "emp-ama" }, lastActivity: T0 + 5000, locked: false });
    expect((await written()).map((e) => [e.action, e.detail])).toEqual([
      ["auth.login", { method: "pin" }],
      ["auth.screen_locked", { reason: "manual" }],
      ["auth.login", { method: "pin" }],
    ]);
  });

  test("a badge cannot be read without the lane's badge key", async () => {
    const auth = new AuthService(db, audit, { now });
    await expect(auth.loginWithBadge("04A1B2C3")).rejects.toThrow("no badge key configured");
    expect(await written()).toEqual([]);
  });
});

describe("badgeHolder", () => {
  test("tells whose an enrolled badge is, and a product's code from it, without signing in, counting or auditing anything", async () => {
    const auth = service();
    const holders = await Promise.all(["04a1b2c3 ", "GONE-01", "SUP-0001", "6031000000107", ""].map((text) => auth.badgeHolder(text)));
    expect(holders.map((h) => h && { id: h.employee.id, role: h.employee.roleCode, active: h.active })).toEqual([
      { id: "emp-kofi", role: "cashier", active: true },
      { id: "emp-gone", role: "cashier", active: false },
      { id: "emp-sup", role: "supervisor", active: true },
      null,
      null,
    ]);
    // The rights the holder would approve with, as a sign-off would load them.
    expect(holders[2]!.actor).toEqual(await auth.verifySupervisor("900:9175"));
    expect(await new AuthService(db, audit, { now }).badgeHolder("04A1B2C3")).toBeNull();
    expect(auth.current).toBeNull();
    expect(await failures("emp-kofi")).toBeUndefined();
    expect(await written()).toEqual([]);
  });
});

describe("a badge however the reader writes it", () => {
  /** As a version that only trimmed and upper-cased a badge stored it: the reader's separators kept. */
  const enrolledAsWritten = (id: string, text: string) =>
    db.batch([{ sql: "UPDATE employee SET badge_uid_hash = ? WHERE id = ?", params: [hmacSha256Hasher(BADGE_KEY)(text.trim().toUpperCase()), id] }]);
  afterAll(() => db.batch([{ sql: "UPDATE employee SET badge_uid_hash = NULL WHERE id IN ('emp-ama', 'emp-nopin')" }]));

  test("is one badge, read with ':', '-' or blanks between its bytes or without, at sign-in, approval and look-up", async () => {
    const auth = service();
    for (const read of ["04:A1:B2:C3", "04-a1-b2-c3", " 04 A1 B2 C3 "]) {
      expect((await auth.badgeHolder(read))?.employee.id, read).toBe("emp-kofi");
      expect((await auth.verifySupervisor(read))?.employeeId, read).toBe("emp-kofi");
      expect(await auth.loginWithBadge(read), read).toMatchObject({ ok: true, employee: { id: "emp-kofi" } });
    }
  });

  test("one enrolled with its bytes apart by an earlier version signs in read with them or without; held as read by another too, that one is its holder", async () => {
    const auth = service();
    await enrolledAsWritten("emp-ama", "04:d4:e5:f6");
    for (const read of ["04D4E5F6", "04:D4:E5:F6", "04-d4-e5-f6"])
      expect(await auth.loginWithBadge(read), read).toMatchObject({ ok: true, employee: { id: "emp-ama" } });
    await db.batch([{ sql: "UPDATE employee SET badge_uid_hash = ? WHERE id = 'emp-nopin'", params: [await badgeUidHash(BADGE_KEY, "04D4E5F6")] }]);
    expect((await auth.badgeHolder("04:D4:E5:F6"))?.employee.id).toBe("emp-nopin");
  });

  test("one an earlier version enrolled as the reader wrote it, separators kept, signs in, approves and is found", async () => {
    const auth = service();
    await enrolledAsWritten("emp-ama", "EMP-0042");
    await enrolledAsWritten("emp-nopin", "058:12345");
    for (const [read, id] of [["EMP-0042", "emp-ama"], [" emp-0042 ", "emp-ama"], ["058:12345", "emp-nopin"]] as const) {
      expect(await auth.loginWithBadge(read), read).toMatchObject({ ok: true, employee: { id } });
      expect((await auth.badgeHolder(read))?.employee.id, read).toBe(id);
      expect((await auth.verifySupervisor(read))?.employeeId, read).toBe(id);
    }
  });

  test.each([
    ["enrolled by an earlier version", (text: string) => enrolledAsWritten("emp-ama", text)],
    ["enrolled as read now", async (text: string) =>
      db.batch([{ sql: "UPDATE employee SET badge_uid_hash = ? WHERE id = 'emp-ama'", params: [await badgeUidHash(BADGE_KEY, text)] }])],
  ])("a badge %s written like code:PIN approves as that badge, and counts no wrong PIN against the code", async (_, enrol) => {
    const auth = service();
    await enrol("900:4826");
    mark = await lastAuditSeq(db);
    expect((await auth.verifySupervisor(" 900:4826 "))?.employeeId).toBe("emp-ama");
    expect(await failures("emp-sup")).toBeUndefined();
    expect(await written()).toEqual([]);
  });
});

describe("verifySupervisor", () => {
  test("code:PIN and code*PIN identify without touching the session; other texts are badges", async () => {
    const auth = service();
    await auth.loginWithPin("100", "2468");
    await auth.lock("manual");
    const before = structuredClone(auth.current);
    mark = await lastAuditSeq(db);
    t += 1000;

    expect((await auth.verifySupervisor("900:9175"))?.employeeId).toBe("emp-sup");
    expect((await auth.verifySupervisor(" 900*9175 "))?.employeeId).toBe("emp-sup");
    expect((await auth.verifySupervisor(" sup-0001 "))?.employeeId).toBe("emp-sup");
    expect(await auth.verifySupervisor("9175")).toBeNull();
    expect(await auth.verifySupervisor("900:917")).toBeNull();
    expect(await auth.verifySupervisor("900:1111")).toBeNull();

    expect(auth.current).toEqual(before);
    expect(await written()).toEqual([
      { action: "auth.unknown", employeeId: null, approverId: null, detail: { method: "badge" } },
      { action: "auth.unknown", employeeId: null, approverId: null, detail: { method: "badge" } },
      { action: "auth.failed", employeeId: "emp-sup", approverId: null, detail: { method: "pin", failures: 1 } },
    ]);
  });
});

describe("screen lock", () => {
  test("idle lock after the idle time, once; touch while locked does nothing; unlock only by the same employee; logout", async () => {
    const auth = service();
    let calls = 0;
    auth.onChange(() => calls++);
    await auth.loginWithPin("100", "2468");
    t = T0 + 60_000;
    auth.touch();
    t = T0 + 60_000 + 179_999;
    await auth.tick();
    expect(auth.current!.locked).toBe(false);
    t += 1;
    await auth.tick();
    await auth.tick();
    expect(auth.current!.locked).toBe(true);
    t += 5000;
    auth.touch();
    expect(auth.current!.lastActivity).toBe(T0 + 60_000);

    expect(await auth.unlock({ badge: "04A1B2C3" })).toEqual({ ok: false, reason: "bad_credentials" });
    expect(auth.current!.locked).toBe(true);
    expect(await auth.unlock({ pin: "9999" })).toEqual({ ok: false, reason: "bad_credentials", attemptsLeft: 4 });
    expect((await auth.unlock({ pin: "2468" })).ok).toBe(true);
    expect(auth.current).toMatchObject({ locked: false, lastActivity: t });
    expect(await failures("emp-ama")).toBeUndefined();

    await auth.logout();
    expect(auth.current).toBeNull();
    expect(calls).toBe(4);
    expect(await written()).toEqual([
      { action: "auth.login", employeeId: "emp-ama", approverId: null, detail: { method: "pin" } },
      { action: "auth.screen_locked", employeeId: "emp-ama", approverId: null, detail: { reason: "idle" } },
      { action: "auth.failed", employeeId: "emp-ama", approverId: null, detail: { method: "pin", failures: 1 } },
      { action: "auth.screen_unlocked", employeeId: "emp-ama", approverId: null, detail: null },
      { action: "auth.logout", employeeId: "emp-ama", approverId: null, detail: null },
    ]);
    expect(await auth.unlock({ pin: "2468" })).toEqual({ ok: false, reason: "unknown" });
  });

  test("lock and logout without a session, and a second lock, do nothing", async () => {
    const auth = service();
    let calls = 0;
    auth.onChange(() => calls++);
    await auth.lock("manual");
    await auth.logout();
    auth.touch();
    await auth.tick();
    expect(auth.current).toBeNull();
    await auth.loginWithPin("100", "2468");
    await auth.lock("manual");
    await auth.lock("idle");
    expect(calls).toBe(2);
    expect((await written()).map((e) => e.action)).toEqual(["auth.login", "auth.screen_locked"]);
  });

  test("an unlock whose session ends while the PIN is checked does not bring the session back", async () => {
    let gate: Promise<void> | null = null;
    const gated: DatabaseClient = {
      all: (sql, params) => db.all(sql, params),
      get: (sql, params) => db.get(sql, params),
      async batch(statements) {
        if (gate && statements[0]?.sql.startsWith("DELETE FROM auth_failure")) await gate;
        return db.batch(statements);
      },
    };
    const auth = new AuthService(gated, audit, { now, storeBadgeKey: BADGE_KEY });
    await auth.loginWithPin("100", "2468");
    await auth.lock("manual");
    let open = () => {};
    gate = new Promise((resolve) => (open = resolve));
    const unlocking = auth.unlock({ pin: "2468" });
    await auth.logout();
    open();
    expect(await unlocking).toEqual({ ok: false, reason: "unknown" });
    expect(auth.current).toBeNull();
    expect((await written()).map((e) => e.action)).toEqual(["auth.login", "auth.screen_locked", "auth.logout"]);
  });

  test("with an idle time of 0 the first tick locks", async () => {
    const auth = service({ idleLockMs: 0 });
    await auth.loginWithPin("100", "2468");
    await auth.tick();
    expect(auth.current!.locked).toBe(true);
  });
});
