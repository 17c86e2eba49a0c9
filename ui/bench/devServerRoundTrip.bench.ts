// One db_query from Chromium through the development server, as the page sends it, with Nagle's
// algorithm off on the server's connections (the lane as built). Baseline, measured in the same
// run: the same requests to a host left with the socket library's defaults (POS_TCP_DEFAULTS=1).
import { chromium, type Browser } from "playwright-core";
import { test } from "vitest";
import { startHost } from "../e2e/host";
import { openLane } from "./backOfficePage";
import { median, quantile } from "./stats";

const REQUESTS = 200;
const ROUNDS = 3;

/** Round trips in ms of REQUESTS small queries sent one after another from a page of the host. */
async function roundTrips(browser: Browser, env: Record<string, string>): Promise<number[]> {
  const host = await startHost({ env });
  try {
    const page = await browser.newPage();
    await openLane(page, host);
    return await page.evaluate(async (n) => {
      const token = document.querySelector('meta[name="pos-token"]')!.getAttribute("content")!;
      const times: number[] = [];
      for (let i = 0; i < n; i++) {
        const start = performance.now();
        const res = await fetch("/api/db/query", {
          method: "POST",
          headers: { "content-type": "application/json", "x-pos-token": token },
          body: JSON.stringify({ sql: "SELECT value FROM local_sequence WHERE name = ?", params: ["receipt"] }),
        });
        await res.json();
        times.push(performance.now() - start);
      }
      return times;
    }, REQUESTS);
  } finally {
    await host.stop();
  }
}

test("db_query round trip from Chromium", async () => {
  const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox", "--disable-gpu", "--no-first-run"] });
  try {
    for (let round = 1; round <= ROUNDS; round++) {
      const nagle = await roundTrips(browser, { POS_TCP_DEFAULTS: "1" });
      const nodelay = await roundTrips(browser, {});
      const slow = (xs: number[]) => xs.filter((t) => t >= 20).length;
      console.log(
        `db_query round trip, round ${round}, ${REQUESTS} requests: TCP_NODELAY median ${median(nodelay).toFixed(2)} ms, p99 ${quantile(nodelay, 0.99).toFixed(2)} ms, ${slow(nodelay)} at 20 ms or more; ` +
          `baseline with Nagle median ${median(nagle).toFixed(2)} ms, p99 ${quantile(nagle, 0.99).toFixed(2)} ms, ${slow(nagle)} at 20 ms or more; ratio ${(median(nodelay) / median(nagle)).toFixed(3)}`,
      );
    }
  } finally {
    await browser.close();
  }
});
