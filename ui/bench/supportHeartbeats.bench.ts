// A support service that never answers must not slow the lane: 100 db_query calls while 5
// heartbeats hang in the host, against the same 100 calls with no heartbeat, in one run.
import { afterAll, beforeAll, expect, test } from "vitest";
import { devHttpBridge } from "../src/host/devHttp";
import { loadLaneConfig } from "../src/core/config/configStore";
import { DevHttpDatabaseClient } from "../src/core/db/devHttpDatabaseClient";
import { createControlCentreClient } from "../src/support/controlCentreClient";
import { hostPostJson } from "../src/support/hostSupportTransport";
import { startHost, type RunningHost } from "../e2e/host";
import { startFakeSupportService, type FakeSupportService } from "../e2e/support/fakeSupportService";
import { median } from "./stats";

const ROUNDS = Number(process.env.RUNS ?? 7);
const CALLS = 100;
const HEARTBEATS = 5;

let host: RunningHost;
let service: FakeSupportService;
beforeAll(async () => {
  host = await startHost();
  service = await startFakeSupportService();
});
afterAll(async () => {
  await host.stop();
  await service.close();
});

test(`${CALLS} db_query calls while ${HEARTBEATS} heartbeats hang`, async () => {
  const bridge = devHttpBridge(host.token, host.base);
  const db = new DevHttpDatabaseClient(host.token, host.base);
  const cfg = await loadLaneConfig(bridge);
  host.writeConfig({ ...cfg, controlCentre: { url: service.base, share: true } });
  const support = createControlCentreClient({
    db,
    cfg: { ...cfg, controlCentre: { url: service.base, share: true } },
    appVersion: "0.8.3",
    deviceCode: "OSU-L01-bench",
    saveConfig: async () => undefined,
    postJson: hostPostJson(bridge),
    timers: { setTimeout: () => 0, setInterval: () => 0 },
  });
  const hundredQueries = async () => {
    const started = performance.now();
    for (let i = 0; i < CALLS; i++) await db.get("SELECT COUNT(*) AS n FROM sale WHERE business_date = ?", ["2026-01-31"]);
    return performance.now() - started;
  };

  await hundredQueries(); // warm-up
  service.hang();
  // Rounds alternate so that the shared machine's changing load falls on both sides alike.
  const alone: number[] = [];
  const hanging: number[] = [];
  for (let round = 0; round < ROUNDS; round++) {
    alone.push(await hundredQueries());
    service.received.length = 0;
    const heartbeats = Array.from({ length: HEARTBEATS }, () => support.ping());
    let finished = 0;
    for (const h of heartbeats) void h.then(() => finished++);
    // every support thread of the host is waiting before the lane's calls start
    while (service.received.length < 4) await new Promise((r) => setTimeout(r, 5));
    hanging.push(await hundredQueries());
    expect(finished).toBe(0);
    service.release();
    await Promise.all(heartbeats);
  }

  const a = median(alone);
  const h = median(hanging);
  console.log(`${CALLS} db_query calls alone: median ${a.toFixed(1)} ms over ${ROUNDS} rounds`);
  console.log(
    `${CALLS} db_query calls while ${HEARTBEATS} heartbeats hang: median ${h.toFixed(1)} ms; ratio ${(h / a).toFixed(2)}`,
  );
});
