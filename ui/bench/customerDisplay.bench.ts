// How soon the customer sees what the cashier did: publish-to-paint on the display page over 500
// snapshots of a 30-line sale, and the snapshots per second the channel carries to a painted
// display while the cashier scans. Baseline, measured in the same run between the same two
// pages: a bare BroadcastChannel round trip, and a bare flood of the same messages.
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, test } from "vitest";
import { startHost, type RunningHost } from "../e2e/host";
import { launchChromium } from "../e2e/support/browser";
import { CfdLanePage } from "../e2e/support/cfdLane";
import { cartState } from "../src/cfd/testing/fakeCfd";
import { quantile } from "./stats";

const SNAPSHOTS = Number(process.env.RUNS ?? 500);
const FLOOD = 2000;

let host: RunningHost;
let browser: Browser;
beforeAll(async () => {
  host = await startHost();
  browser = await launchChromium();
});
afterAll(async () => {
  await browser?.close();
  await host?.stop();
});

type BenchWindow = Window & Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any

/** Display side: when each total text was first painted, and an echo for the baselines. */
function instrumentDisplay(page: Page) {
  return page.evaluate(() => {
    const w = window as BenchWindow;
    const now = () => performance.timeOrigin + performance.now();
    const echo = new BroadcastChannel("bench-echo");
    const bare = new BroadcastChannel("bench-bare");
    const b = { painted: new Map<string, number>(), pending: new Set<string>(), bare: 0, bareExpected: -1, waitFor: "" };
    w.bench = b;
    echo.onmessage = (e) => echo.postMessage({ pong: e.data.ping });
    bare.onmessage = () => ++b.bare === b.bareExpected && echo.postMessage({ bareDone: true });
    new MutationObserver(() => {
      const text = document.querySelector(".cfd-total-amount")?.textContent ?? "";
      if (!text || b.painted.has(text) || b.pending.has(text)) return;
      b.pending.add(text);
      // After the frame that shows it: the frame's callbacks, then the next task.
      requestAnimationFrame(() => {
        const after = new MessageChannel();
        after.port1.onmessage = () => {
          b.painted.set(text, now());
          if (text === b.waitFor) echo.postMessage({ painted: text });
        };
        after.port2.postMessage(0);
      });
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
}

test(`customer display: publish-to-paint over ${SNAPSHOTS} snapshots of a 30-line sale, and the channel's rate`, async () => {
  const context = await browser.newContext({ viewport: { width: 1024, height: 600 } });
  const lane = await CfdLanePage.open(context, host);
  const display = await context.newPage();
  await display.goto(`${host.base}/cfd.html?token=${host.token}`);
  await display.getByRole("heading", { name: "Welcome!" }).waitFor();
  await instrumentDisplay(display);
  await lane.page.evaluate((base) => {
    const w = window as BenchWindow;
    w.sent = new Map<string, number>();
    w.stateOf = (i: number) => ({ ...base, lastAddedId: base.lines.at(-1)!.id, totalText: `GH₵${i}.00` });
    w.pub = (i: number) => {
      const s = w.stateOf(i);
      w.sent.set(s.totalText, performance.timeOrigin + performance.now());
      w.lane.publish(s);
    };
  }, cartState(30));

  // Publish-to-paint, one snapshot at a time.
  for (let i = 0; i < SNAPSHOTS; i++) {
    await lane.page.evaluate((i) => (window as BenchWindow).pub(i), i);
    await display.waitForFunction((t) => (window as BenchWindow).bench.painted.has(t), `GH₵${i}.00`, { polling: "raf" });
  }
  const sent = await lane.page.evaluate(() => [...(window as BenchWindow).sent.entries()] as [string, number][]);
  const painted = new Map(await display.evaluate(() => [...(window as BenchWindow).bench.painted.entries()] as [string, number][]));
  const latency = sent.map(([t, at]) => painted.get(t)! - at);

  // The bare round trip between the same two pages, on one clock.
  const roundTrips = await lane.page.evaluate(async (n) => {
    const echo = new BroadcastChannel("bench-echo");
    const times: number[] = [];
    for (let i = 0; i < n; i++) {
      const t0 = performance.now();
      await new Promise<void>((done) => {
        echo.onmessage = (e) => e.data.pong === i && done();
        echo.postMessage({ ping: i });
      });
      times.push(performance.now() - t0);
    }
    echo.close();
    return times;
  }, SNAPSHOTS);

  // A scanning burst: every snapshot published back to back, until the last one is painted;
  // then the same number of bare messages of the same size until the last one arrives.
  await display.evaluate((last) => ((window as BenchWindow).bench.waitFor = last), `GH₵${100000 + FLOOD - 1}.00`);
  const floodMs = await lane.page.evaluate(
    (n) =>
      new Promise<number>((done) => {
        const w = window as BenchWindow;
        const echo = new BroadcastChannel("bench-echo");
        const t0 = performance.now();
        echo.onmessage = (e) => e.data.painted && (echo.close(), done(performance.now() - t0));
        for (let i = 0; i < n; i++) w.pub(100000 + i);
      }),
    FLOOD,
  );
  await display.evaluate((n) => ((window as BenchWindow).bench.bareExpected = n), FLOOD);
  const bareMs = await lane.page.evaluate(
    (n) =>
      new Promise<number>((done) => {
        const w = window as BenchWindow;
        const echo = new BroadcastChannel("bench-echo");
        const bare = new BroadcastChannel("bench-bare");
        const t0 = performance.now();
        echo.onmessage = (e) => e.data.bareDone && (echo.close(), done(performance.now() - t0));
        for (let i = 0; i < n; i++) bare.postMessage({ type: "snapshot", epoch: "bench", seq: i + 1, sentAt: 0, state: w.stateOf(i) });
      }),
    FLOOD,
  );
  await context.close();

  const p50 = quantile(latency, 0.5);
  const rt50 = quantile(roundTrips, 0.5);
  console.log(`customer display publish-to-paint, 30-line sale: median ${p50.toFixed(2)} ms, p99 ${quantile(latency, 0.99).toFixed(2)} ms over ${latency.length} snapshots`);
  console.log(`baseline bare BroadcastChannel round trip: median ${rt50.toFixed(2)} ms, p99 ${quantile(roundTrips, 0.99).toFixed(2)} ms; ratio ${(p50 / rt50).toFixed(2)}`);
  const rate = FLOOD / (floodMs / 1000);
  const bareRate = FLOOD / (bareMs / 1000);
  console.log(`customer display while scanning: ${rate.toFixed(0)} snapshots/s to the painted last (${FLOOD} back to back)`);
  console.log(`baseline bare BroadcastChannel: ${bareRate.toFixed(0)} messages/s of the same size; ratio ${(rate / bareRate).toFixed(2)}`);
});
