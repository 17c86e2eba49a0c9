// A flood of one kind of request must not starve the lane's own queries: a simple db_query timed
// alone (the baseline), after 70 support posts to a silent service, and after 70 queries that run
// until the host stops them, each on a fresh host.
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, test } from "vitest";
import { startHost, type RunningHost } from "../e2e/host";
import { startFakeSupportService, type FakeSupportService } from "../e2e/support/fakeSupportService";
import { median } from "./stats";

const FLOOD = 70;
const ENDLESS = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT COUNT(*) FROM c";

let service: FakeSupportService;
beforeAll(async () => {
  service = await startFakeSupportService();
});
afterAll(async () => {
  await service.close();
});

async function timed(run: () => Promise<unknown>): Promise<number> {
  const started = performance.now();
  await run();
  return performance.now() - started;
}

const simpleQuery = (host: RunningHost) => host.call("/api/db/query", { sql: "SELECT 1 AS one", params: [] });

/** Starts the flood, waits until the host works on it, times the simple query, and counts the refusals. */
async function flood(label: string, prepare: (host: RunningHost) => Promise<void>, one: (host: RunningHost) => Promise<unknown>, busy: () => Promise<void>) {
  const host = await startHost();
  try {
    await simpleQuery(host);
    const alone: number[] = [];
    for (let i = 0; i < 7; i++) alone.push(await timed(() => simpleQuery(host)));
    await prepare(host);
    const answered: string[] = [];
    for (let i = 0; i < FLOOD; i++) void one(host).then(() => answered.push("ok"), (e: unknown) => answered.push(String(e)));
    await busy();
    const waited = await timed(() => simpleQuery(host));
    await new Promise((r) => setTimeout(r, 500)); // the refusals' answers are on their way
    const busyRefusals = answered.filter((a) => a.startsWith("busy:")).length;
    const a = median(alone);
    console.log(`simple db_query alone: median ${a.toFixed(1)} ms`);
    console.log(
      `simple db_query after ${FLOOD} ${label}: ${waited.toFixed(0)} ms; ratio ${(waited / a).toFixed(0)}; ${busyRefusals} of the ${FLOOD} refused as busy`,
    );
  } finally {
    service.release();
    await host.stop();
  }
}

test(`a simple db_query after ${FLOOD} support posts to a silent service`, async () => {
  service.hang();
  service.received.length = 0;
  await flood(
    "hanging support_post calls",
    async (host) => {
      const file = join(host.dataDir, "lane.config.json");
      let cfg: Record<string, unknown> = {};
      try {
        cfg = JSON.parse(readFileSync(file, "utf8")) as Record<string, unknown>;
      } catch {
        // a new lane: no file yet
      }
      writeFileSync(file, JSON.stringify({ ...cfg, controlCentre: { url: service.base, share: true } }));
    },
    (host) => host.call("/api/hal/support_post", { url: `${service.base}/v1/heartbeat`, body: {} }),
    async () => {
      while (service.received.length < 4) await new Promise((r) => setTimeout(r, 5));
      // and every post of the flood has reached the host
      await new Promise((r) => setTimeout(r, 1000));
    },
  );
});

test(`a simple db_query after ${FLOOD} queries that run until they are stopped`, async () => {
  await flood(
    "endless queries",
    async () => undefined,
    (host) => host.call("/api/db/query", { sql: ENDLESS, params: [] }),
    () => new Promise((r) => setTimeout(r, 1000)),
  );
});
