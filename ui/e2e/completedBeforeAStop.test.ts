// A lane killed (kill -9, a power cut) right after Enter on "Exact", the sale stored and "Sale
// complete" never shown: the next sign-in says the sale was completed, with its receipt, total,
// tender and change, so the cashier does not ring it up again; the one after says nothing more.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, expect, test } from "vitest";
import { demoEan13 } from "../src/core/seed/seedLaneDatabase";
import { startHost, type RunningHost } from "./host";
import { launchChromium } from "./support/browser";
import { checkpoint, killed, paidExact, scan, selling, SEFI, signedIn, toasts } from "./support/lanePages";
import { paced } from "./support/pace";

let browser: Browser;
beforeAll(async () => {
  browser = await launchChromium();
});
afterAll(async () => {
  await browser?.close();
});
const shots = new URL("../../build/screenshots/", import.meta.url).pathname;

/** The sale's batch reaches the host and is stored; its answer never reaches the page. `stored` resolves once it is. */
async function storedUnanswered(page: Page): Promise<{ stored: Promise<void> }> {
  let stored = () => {};
  const done = new Promise<void>((r) => (stored = r));
  await page.route("**/api/db/batch", async (route) => {
    if (!(route.request().postData() ?? "").includes("INSERT INTO sale (")) return route.continue();
    await route.fetch().catch(() => undefined);
    stored();
  });
  return { stored: done };
}

test("killed right after Enter on Exact: the next sign-in names the sale, its total and its change, once", async () => {
  const home = mkdtempSync(join(tmpdir(), "pos-completed-stop-"));
  const hosts: RunningHost[] = [];
  try {
    const first = await startHost({ home });
    hosts.push(first);
    const { page, lane } = await signedIn(browser, first, SEFI);
    await selling(page);
    await scan(page, demoEan13(0), 1);
    const { stored } = await storedUnanswered(page);
    await page.keyboard.press("F9");
    await lane.shown("Take payment");
    const exact = (await lane.focused())!;
    expect(exact).toMatch(/^Exact GH₵/);
    await page.keyboard.press("Enter");
    await stored;
    await killed(first);
    expect(await lane.dialog("Sale complete").count()).toBe(0);
    await page.close();

    const second = await startHost({ home });
    hosts.push(second);
    const [sold] = await second.call<Array<{ receipt_no: string }>>("/api/db/query", { sql: "SELECT receipt_no FROM sale", params: [] });
    const told = `The last sale was completed before the restart: receipt ${sold!.receipt_no}, total ${exact.slice("Exact ".length)}, paid by cash. Paid in full.`;
    const again = await signedIn(browser, second, SEFI);
    await selling(again.page);
    await expect.poll(() => toasts(again.page), { timeout: paced(15000) }).toEqual([told]);
    await again.page.screenshot({ path: `${shots}completed-before-a-stop-1366.png` });
    await expect.poll(() => checkpoint(second)).toEqual([]);
    await again.page.close();

    // The next page to take the lane runs the recovery again, and finds nothing to tell.
    const after = await signedIn(browser, second, SEFI);
    await selling(after.page);
    await after.lane.ready();
    expect(await toasts(after.page)).toEqual([]);
    expect(await second.call("/api/db/query", { sql: "SELECT COUNT(*) AS n FROM sale", params: [] })).toEqual([{ n: 1 }]);
  } finally {
    for (const h of hosts) await h.stop();
    rmSync(home, { recursive: true, force: true });
  }
}, paced(180000));

test("a shift closed while \"Sale complete\" shows leaves nothing of that sale to tell at the next start", async () => {
  const host = await startHost();
  try {
    const { page, lane } = await signedIn(browser, host, SEFI);
    await selling(page);
    await scan(page, demoEan13(0), 1);
    await paidExact(page);
    await page.keyboard.press("F10");
    await lane.shown("Shift menu");
    await lane.button(/^Close shift/).click();
    await lane.button(/^Submit count/).click();
    await page.getByLabel("Supervisor code:PIN or badge").fill("900:9175");
    await lane.button("Approve and close").click();
    await lane.button("Done").click();
    await lane.shown("Open shift");
    await expect.poll(() => checkpoint(host)).toEqual([]);
  } finally {
    await host.stop();
  }
}, paced(120000));
