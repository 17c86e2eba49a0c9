// What a page, or a script that took it over, can reach through the development server.
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { request } from "node:http";
import { connect } from "node:net";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { startHost, type RunningHost } from "./host";

let host: RunningHost;
beforeAll(async () => {
  host = await startHost();
});
afterAll(async () => {
  await host.stop();
});

const query = (sql: string, params: unknown[] = []) => host.call("/api/db/query", { sql, params });
const outside = () => join(host.home, "outside");

describe("the pages' SQL", () => {
  test.each([
    ["cipher_log to a file", "PRAGMA cipher_log = '{out}'", "not allowed in the lane's SQL: PRAGMA cipher_log"],
    ["ATTACH of another file", "ATTACH DATABASE '{out}' AS o", "not allowed in the lane's SQL: ATTACH"],
    ["a decrypted export", "SELECT sqlcipher_export('main')", "not allowed in the lane's SQL: the function sqlcipher_export"],
    ["VACUUM INTO a path", "VACUUM INTO '{out}'", "not allowed in the lane's SQL: VACUUM"],
    ["rekey", "PRAGMA rekey = 'x'", "not allowed in the lane's SQL: PRAGMA rekey"],
    ["user_version", "PRAGMA user_version = 99", "not allowed in the lane's SQL: PRAGMA user_version"],
    ["BEGIN", "BEGIN", "not allowed in the lane's SQL: BEGIN"],
    ["two statements", "SELECT 1; DELETE FROM store", "only one statement per SQL text; another begins at offset 9"],
    ["DROP TABLE", "DROP TABLE sale", "not allowed in the lane's SQL: DROP TABLE sale"],
    ["ALTER TABLE", "ALTER TABLE sale ADD COLUMN note TEXT", "not allowed in the lane's SQL: ALTER TABLE sale"],
    ["DROP TRIGGER of a guard", "DROP TRIGGER trg_sale_immutable", "not allowed in the lane's SQL: DROP TRIGGER trg_sale_immutable"],
    ["a temporary trigger", "CREATE TEMP TRIGGER t BEFORE DELETE ON main.audit_log BEGIN SELECT 1; END", "not allowed in the lane's SQL: CREATE TEMP TRIGGER t"],
  ])("%s is refused and writes nothing", async (_title, sql, error) => {
    await expect(query(sql.replace("{out}", outside()))).rejects.toBe(error);
    expect(existsSync(outside())).toBe(false);
    expect(await query("SELECT type, name FROM sqlite_master WHERE name IN ('sale', 'trg_sale_immutable') ORDER BY name")).toEqual([
      { type: "table", name: "sale" },
      { type: "trigger", name: "trg_sale_immutable" },
    ]);
  });

  test("a batch entry holding two statements stores neither", async () => {
    await expect(
      host.call("/api/db/batch", {
        statements: [{ sql: "INSERT INTO local_sequence (name, value) VALUES ('a', 1); INSERT INTO local_sequence (name, value) VALUES ('b', 1)", params: [] }],
      }),
    ).rejects.toMatch(/^only one statement per SQL text; another begins at offset \d+: /);
    expect(await query("SELECT COUNT(*) AS n FROM local_sequence WHERE name IN ('a', 'b')")).toEqual([{ n: 0 }]);
  });

  test("an endless query is stopped, and lane_status answers meanwhile", async () => {
    let onSent = () => undefined as void;
    const sent = new Promise<void>((r) => (onSent = r));
    const endless = postRaw("/api/db/query", { sql: "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT COUNT(*) FROM c", params: [] }, onSent);
    let stopped = false;
    void endless.then(() => (stopped = true));
    await sent;
    const status = await host.call<{ version: string }>("/api/hal/lane_status");
    expect(status.version).toBe("0.8.3");
    expect(stopped).toBe(false);
    expect(await endless).toEqual({ ok: false, error: "the statement ran longer than 5 seconds and was stopped" });
    expect(await query("SELECT 1 AS one")).toEqual([{ one: 1 }]);
  });

  test("the files are this user's alone", async () => {
    await query("SELECT COUNT(*) AS n FROM sale");
    const mode = (name: string) => statSync(join(host.dataDir, name)).mode & 0o777;
    expect(["lane.db", "lane.db-wal", "lane.db-shm", "db.key.dpapi", "logs/varnetica-pos.log"].map(mode)).toEqual([0o600, 0o600, 0o600, 0o600, 0o600]);
    expect(mode("logs")).toBe(0o700);
  });

  test.each([
    ["gone from", "missing from", (file: string) => rmSync(file)],
    ["emptied beside", "empty in", (file: string) => writeFileSync(file, "")],
  ])("a database %s its key stops the next start, and no new one takes its place", async (_title, found, damage) => {
    const home = mkdtempSync(join(tmpdir(), "pos-gone-"));
    const first = await startHost({ home });
    await first.stop();
    damage(join(first.dataDir, "lane.db"));
    // Its settings lost with it: the refused start must not make any from nothing.
    rmSync(join(first.dataDir, "lane.config.json"));
    const second = await startHost({ home });
    const text =
      `lane.db, this lane's database, is ${found} ${second.dataDir} although its key file db.key.dpapi is there, so the ` +
      "lane does not start. Put back lane.db from the store's backup. To start a new lane in its place instead, close " +
      `the program and move the folder ${second.dataDir} aside: the next start makes a new lane.`;
    expect(await second.call("/api/hal/lane_status")).toMatchObject({ dbError: text, warnings: [] });
    expect(readFileSync(second.logFile, "utf8")).toContain(`[ERROR] database: ${text}\n`);
    await expect(second.call("/api/db/query", { sql: "SELECT 1", params: [] })).rejects.toBe(`database not available: ${text}`);
    expect(existsSync(join(second.dataDir, "lane.db"))).toBe(found === "empty in");
    // Nor do settings made from nothing: the lane this folder held had its own.
    await expect(second.call("/api/hal/lane_config_save", { config: { badgeKey: "ab".repeat(32) } })).rejects.toMatch(
      /^lane\.config\.json is missing from .+, and this is not the lane's first start/,
    );
    expect(existsSync(join(second.dataDir, "lane.config.json"))).toBe(false);
    await second.stop();
    rmSync(home, { recursive: true, force: true });
  });

  test("a page cannot forge a log line", async () => {
    await host.call("/api/hal/log_line", { level: "INFO", message: "scan\n2026-01-01 00:00:00 [ERROR] forged" });
    const log = readFileSync(host.logFile, "utf8");
    expect(log).toContain("[INFO] ui: scan\\n2026-01-01 00:00:00 [ERROR] forged\n");
    expect(log).not.toMatch(/^2026-01-01 00:00:00 \[ERROR\] forged$/m);
  });
});

/** Sends a request by hand and answers the status line, without waiting for the body to go out. */
function rawRequest(head: string, body = ""): Promise<string> {
  const url = new URL(host.base);
  return new Promise((resolve, reject) => {
    const socket = connect({ host: url.hostname, port: Number(url.port) }, () => socket.write(head + body));
    let answer = "";
    socket.on("data", (d: Buffer) => {
      answer += d.toString("latin1");
      if (answer.includes("\r\n")) {
        socket.destroy();
        resolve(answer.slice(0, answer.indexOf("\r\n")));
      }
    });
    socket.on("error", reject);
  });
}

/** POSTs with the token; `onSent` runs once the whole request is in the socket, before any answer. */
function postRaw(route: string, body: unknown, onSent: () => void): Promise<unknown> {
  const url = new URL(host.base);
  return new Promise((resolve, reject) => {
    const req = request(
      { host: url.hostname, port: url.port, path: route, method: "POST", headers: { "content-type": "application/json", "x-pos-token": host.token } },
      (res) => {
        let text = "";
        res.on("data", (d: Buffer) => (text += d.toString()));
        res.on("end", () => resolve(JSON.parse(text)));
      },
    );
    req.on("error", reject);
    req.on("finish", onSent);
    req.end(JSON.stringify(body));
  });
}

describe("request limits", () => {
  test("a deeply nested body is refused and the host lives on", async () => {
    const res = await fetch(host.base + "/api/db/query", {
      method: "POST",
      headers: { "content-type": "application/json", "x-pos-token": host.token },
      body: "[".repeat(58000) + "]".repeat(58000),
    });
    expect(res.status).toBe(400);
    expect(await res.json()).toEqual({ ok: false, error: "the request body is not valid JSON: JSON nested deeper than 128 levels" });
    expect(await query("SELECT 1 AS one")).toEqual([{ one: 1 }]);
  });

  test.each([
    ["a number too large", '{"sql": "SELECT ?", "params": [1e400]}', "the request body is not valid JSON: [json.exception.out_of_range.406] number overflow parsing '1e400'"],
    ["a broken text", "{", /^the request body is not valid JSON: \[json\.exception\.parse_error\.101\] parse error at line 1, column 2/],
    ["an array", "[1]", "the request body is not a JSON object"],
    ["a key named twice", '{"sql": "SELECT 1", "params": [], "sql": "SELECT 2"}', 'the request body is not valid JSON: the key "sql" appears twice in one object'],
  ])("%s is named", async (_title, body, error) => {
    const res = await fetch(host.base + "/api/db/query", {
      method: "POST",
      headers: { "content-type": "application/json", "x-pos-token": host.token },
      body,
    });
    expect(res.status).toBe(400);
    expect(((await res.json()) as { error: string }).error).toMatch(error);
  });

  test("a batch statement naming its SQL twice is refused whole and stores nothing", async () => {
    const res = await fetch(host.base + "/api/db/batch", {
      method: "POST",
      headers: { "content-type": "application/json", "x-pos-token": host.token },
      body: '{"statements": [{"sql": "SELECT 1", "sql": "INSERT INTO local_sequence (name, value) VALUES (\'twice\', 1)", "params": []}]}',
    });
    expect(res.status).toBe(400);
    expect(await res.json()).toEqual({ ok: false, error: 'the request body is not valid JSON: the key "sql" appears twice in one object' });
    expect(await query("SELECT COUNT(*) AS n FROM local_sequence WHERE name = 'twice'")).toEqual([{ n: 0 }]);
  });

  test("a body without the token is refused before it is read", async () => {
    const url = new URL(host.base);
    const head = `POST /api/db/query HTTP/1.1\r\nHost: ${url.host}\r\nContent-Type: application/json\r\nContent-Length: 1073741824\r\n\r\n`;
    expect(await rawRequest(head)).toBe("HTTP/1.1 401 Unauthorized");
  });

  test("a body above the cap is refused before it is read", async () => {
    const url = new URL(host.base);
    const head = `POST /api/db/query HTTP/1.1\r\nHost: ${url.host}\r\nx-pos-token: ${host.token}\r\nContent-Type: application/json\r\nContent-Length: 1073741824\r\n\r\n`;
    expect(await rawRequest(head, "{")).toBe("HTTP/1.1 413 Payload Too Large");
  });
});

describe("device commands", () => {
  test("TCP reaches only the configured printer or scale", async () => {
    await host.usePrinterPort(9100);
    const port = Number(new URL(host.base).port);
    await expect(host.call("/api/hal/open_tcp", { host: "127.0.0.1", port })).rejects.toBe(
      `127.0.0.1:${port} is not the address of the printer or the scale in the lane configuration`,
    );
  });

  test("idle event streams never take every thread, and free theirs when their clients leave", async () => {
    const { createServer } = await import("node:net");
    const server = createServer((s) => s.on("error", () => undefined));
    await new Promise<void>((ok) => server.listen(0, "127.0.0.1", ok));
    const printer = (server.address() as { port: number }).port;
    await host.usePrinterPort(printer);
    const handles: number[] = [];
    for (let i = 0; i < 40; i++) handles.push(await host.call<number>("/api/hal/open_tcp", { host: "127.0.0.1", port: printer }));
    const clients = handles.map(() => new AbortController());
    const streams = await Promise.all(
      handles.map((h, i) => fetch(`${host.base}/api/hal/events/${h}?token=${host.token}`, { signal: clients[i]!.signal })),
    );
    const statuses = streams.map((s) => s.status);
    expect(statuses.filter((s) => s === 200).length).toBe(16);
    expect(statuses.filter((s) => s === 503).length).toBe(24);
    expect((await host.call<{ version: string }>("/api/hal/lane_status")).version).toBe("0.8.3");

    for (const c of clients) c.abort();
    // The host notices each client leaving at its next look; until then a new stream may be refused.
    const again: Response[] = [];
    for (const h of handles.slice(0, 16)) {
      let res = await fetch(`${host.base}/api/hal/events/${h}?token=${host.token}`);
      while (res.status === 503) {
        await res.text();
        res = await fetch(`${host.base}/api/hal/events/${h}?token=${host.token}`);
      }
      again.push(res);
    }
    expect(again.map((s) => s.status)).toEqual(handles.slice(0, 16).map(() => 200));
    for (const handle of handles) await host.call("/api/hal/close", { handle });
    await Promise.all(again.map((s) => s.text()));
    server.close();
  });
});
