import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import { devHttpBridge } from "../src/host/devHttp";
import { RunningConfig, loadLaneConfig } from "../src/core/config/configStore";
import { defaultLaneConfig, type LaneConfig } from "../src/core/config/laneConfig";
import { DevHttpDatabaseClient } from "../src/core/db/devHttpDatabaseClient";
import { insertStatement } from "../src/core/db/statements";
import { createControlCentreClient, OFFLINE, UNREADABLE_ANSWER } from "../src/support/controlCentreClient";
import { laneDeviceCode } from "../src/support/deviceCode";
import { hostPostJson } from "../src/support/hostSupportTransport";
import { startHost, type RunningHost } from "./host";
import { json, startFakeSupportService, type FakeSupportService } from "./support/fakeSupportService";

/** 2026-01-31 12:00 in Accra. */
const NOON = Date.UTC(2026, 0, 31, 12);
const ELSEWHERE =
  "refused: the support service is reached only at its configured address followed by /v1/heartbeat, /v1/tickets, /v1/inbox or /v1/tickets/reply";

let host: RunningHost;
let service: FakeSupportService;
let db: DevHttpDatabaseClient;
let cfg: LaneConfig;
const bridge = () => devHttpBridge(host.token, host.base);

/** The lane's configuration file with the support address changed, as a store would set it. */
async function configureSupport(url: string): Promise<void> {
  host.writeConfig({ ...cfg, controlCentre: { url, share: true } });
}

function sale(id: string, fields: Record<string, unknown>) {
  return insertStatement("sale", {
    id,
    store_id: "store-osu",
    terminal_id: "term-01",
    till_session_id: "till-1",
    employee_id: "emp-1",
    receipt_no: `L01-${id}`,
    business_date: "2026-01-31",
    kind: "sale",
    status: "completed",
    training_mode: 0,
    total: 0,
    started_at: NOON,
    hlc: `${NOON}-0000-L01`,
    ...fields,
  });
}

async function client(options: { deviceCode?: string } = {}) {
  return createControlCentreClient({
    db,
    cfg: (await loadLaneConfig(bridge())) as LaneConfig,
    appVersion: "0.8.3",
    deviceCode: options.deviceCode ?? "OSU-L01-test",
    saveConfig: async () => undefined,
    postJson: hostPostJson(bridge()),
    clock: () => NOON,
    userAgent: "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15",
    timers: { setTimeout: () => 0, setInterval: () => 0 },
  });
}

beforeAll(async () => {
  host = await startHost();
  service = await startFakeSupportService();
  db = new DevHttpDatabaseClient(host.token, host.base);
  cfg = await loadLaneConfig(bridge());
  await db.batch([
    insertStatement("store", {
      id: "store-osu",
      code: "OSU",
      name: "Palmbrook Osu",
      timezone: "Africa/Accra",
      currency: "GHS",
      address_json: JSON.stringify(["12 Oxford Street", "Osu, Accra"]),
      phone: "030 200 0000",
      version: 1,
    }),
    insertStatement("till_session", {
      id: "till-1",
      store_id: "store-osu",
      terminal_id: "term-01",
      employee_id: "emp-1",
      business_date: "2026-01-31",
      status: "open",
      opening_float: 10000,
      opened_at: NOON,
      hlc: `${NOON}-0000-L01`,
    }),
    sale("s1", { total: 1000 }),
    sale("s2", { total: 2500 }),
    sale("training", { total: 700, training_mode: 1 }),
    sale("refund", { total: -500, kind: "return", original_sale_id: "s1" }),
    sale("voided", { total: 900, status: "voided" }),
    sale("yesterday", { total: 4000, business_date: "2026-01-30" }),
  ]);
});
afterAll(async () => {
  await host.stop();
  await service.close();
});
// Before each test, not after: a test picked alone (-t) finds the lane as a first test does.
beforeEach(async () => {
  service.received.length = 0;
  service.answer(json(200, {}));
  await configureSupport(service.base + "/");
});

describe("the support client through the real host", () => {
  test("a heartbeat carries the store and the day's figures from the database, and nothing secret", async () => {
    const running = new RunningConfig(bridge(), await loadLaneConfig(bridge()));
    const deviceCode = await laneDeviceCode(running);
    expect(deviceCode).toMatch(/^OSU-L01-[0-9a-f]{16}$/);
    const stored = JSON.parse(readFileSync(join(host.dataDir, "lane.config.json"), "utf8")) as LaneConfig;
    expect(`OSU-L01-${stored.laneId}`).toBe(deviceCode);
    expect(await laneDeviceCode(new RunningConfig(bridge(), await loadLaneConfig(bridge())))).toBe(deviceCode);

    service.answer(json(200, { unread: 2, latestVersion: "0.9.0", announcements: [{ id: 1, level: "critical", title: "T", body: "B" }] }));
    const support = await client({ deviceCode });
    await support.ping();
    expect(support.state).toEqual({
      lastOk: NOON,
      lastError: null,
      unread: 2,
      latestVersion: "0.9.0",
      announcements: [{ id: 1, level: "critical", title: "T", body: "B" }],
    });
    const [request] = service.received;
    expect(request!.path).toBe("/v1/heartbeat");
    expect(request!.contentType).toBe("application/json");
    expect(JSON.parse(request!.body)).toEqual({
      device: deviceCode,
      appVersion: "0.8.3",
      os: "X11; Linux x86_64",
      mode: "demo",
      store: { name: "Palmbrook Osu", address: "12 Oxford Street, Osu, Accra", phone: "030 200 0000" },
      // the training sale, the refund, the voided sale and yesterday's sale count for nothing
      stats: { day: "2026-01-31", tx: 2, salesMinor: 3500, currency: "GHS" },
    });
    expect(request!.body).not.toContain(cfg.badgeKey);
  });

  test("tickets, the inbox and replies reach their paths; the service's refusals come back as texts", async () => {
    const tickets = [{ id: 7, subject: "Printer", status: "waiting", updated_at: "2026-01-31T12:00:00Z", unread: 1, messages: [] }];
    service.answer((req, res) =>
      json(200, req.path === "/v1/tickets" ? { id: 7 } : req.path === "/v1/inbox" ? { tickets, announcements: [] } : {})(req, res),
    );
    const support = await client();
    const ticket = { kind: "problem", subject: "Printer", message: "No paper", contact: "024 000 0000", storeName: "Palmbrook Osu" };
    expect(await support.send(ticket)).toEqual({ ok: true, id: 7 });
    // the heartbeat the ticket started
    await vi.waitFor(() => expect(service.received.map((r) => r.path)).toContain("/v1/heartbeat"));
    expect(await support.inbox(true)).toEqual({ ok: true, tickets, announcements: [] });
    expect(await support.reply(7, "Paper loaded, thanks")).toEqual({ ok: true });
    expect(service.received.map((r) => r.path).sort()).toEqual(["/v1/heartbeat", "/v1/inbox", "/v1/tickets", "/v1/tickets/reply"]);
    expect(JSON.parse(service.received.find((r) => r.path === "/v1/tickets/reply")!.body)).toEqual({
      device: "OSU-L01-test",
      appVersion: "0.8.3",
      id: 7,
      message: "Paper loaded, thanks",
    });

    service.answer(json(503, "<html>busy</html>"));
    await support.ping();
    expect(support.state.lastError).toBe("Duvedor Ivavar answered 503");
    service.answer(json(200, "<html>captive portal</html>"));
    expect(await support.inbox(false)).toEqual({ ok: false, error: UNREADABLE_ANSWER });
    service.answer(json(500, { message: "Ticket store is down" }));
    expect(await support.send(ticket)).toEqual({ ok: false, error: "Ticket store is down" });
  });

  test("the host refuses what the page may not reach, and the lane goes on", async () => {
    const post = (url: string) => bridge().invoke("support_post", { url, body: { device: "d" } });
    const cases: Array<[string, () => Promise<unknown>, string]> = [
      ["a path outside the four", () => post(service.base + "/v1/admin"), ELSEWHERE],
      ["another host", () => post("http://127.0.0.2:9/v1/heartbeat"), ELSEWHERE],
      [
        "a redirect to another host",
        async () => {
          service.answer((_req, res) => res.writeHead(302, { location: "http://other.example/v1/heartbeat" }).end());
          return post(service.base + "/v1/heartbeat");
        },
        "refused: the support service answered 302 with a redirect, which is not followed",
      ],
      [
        "an answer above 1 MiB",
        async () => {
          service.answer(json(200, "x".repeat(1024 * 1024 + 1)));
          return post(service.base + "/v1/inbox");
        },
        "the support service's answer is larger than 1048576 bytes",
      ],
      [
        "plain HTTP to an address that is not this computer",
        async () => {
          await configureSupport("http://192.0.2.10");
          return post("http://192.0.2.10/v1/heartbeat");
        },
        "refused: the support service address must start with https:// (plain http only to this computer)",
      ],
    ];
    for (const [title, call, error] of cases) {
      await expect(call(), title).rejects.toBe(error);
      expect(await bridge().invoke<{ dbError: unknown }>("lane_status"), title).toMatchObject({ dbError: null });
    }
    expect(service.received.map((r) => r.path)).toEqual(["/v1/heartbeat", "/v1/inbox"]);
  });

  test("a service that never answers times out while the lane's commands are answered", async () => {
    service.hang();
    const support = await client();
    const heartbeat = support.ping();
    const raw = bridge().invoke("support_post", { url: service.base + "/v1/tickets", body: { device: "d" } });
    raw.catch(() => undefined);
    let answered = 0;
    let settled = false;
    void heartbeat.then(() => (settled = true));
    while (!settled) {
      await db.get("SELECT COUNT(*) AS n FROM sale");
      answered++;
    }
    expect(answered).toBeGreaterThan(10);
    expect(support.state.lastError).toBe(OFFLINE);
    await expect(raw).rejects.toMatch(/^timed out waiting for the support service: Operation timed out after 1[5-9]\d\d\d milliseconds/);
  });

  test("HTTPS is verified: a certificate the lane does not trust is refused with the library's text", async () => {
    const tls = await startFakeSupportService({ tls: true });
    try {
      await configureSupport(tls.base);
      const support = await client();
      await support.ping();
      expect(support.state.lastError).toBe("SSL certificate problem: self-signed certificate");
      expect(tls.received).toEqual([]);
    } finally {
      await tls.close();
    }
  });
});
