// A lane sells from one page at a time: two pages of one development server, two cashiers. The
// second is told the lane is open elsewhere and may take it over; the first then stops selling and
// hands its sale over. The lane's one cart checkpoint is the selling page's, and after a kill -9 it
// goes back only to the cashier whose sale it was.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Browser } from "playwright-core";
import { afterAll, beforeAll, expect, test } from "vitest";
import { demoEan13 } from "../src/core/seed/seedLaneDatabase";
import { startHost, type RunningHost } from "./host";
import { launchChromium } from "./support/browser";
import { checkpoint, ELSEWHERE, journal, killed, ledger, ORVI, scan, SEFI, selling, signedIn as signedInWith, TAKEN, toasts } from "./support/lanePages";
import { textNow } from "./support/textNow";

const shots = new URL("../../build/screenshots/", import.meta.url).pathname;

let browser: Browser;
beforeAll(async () => {
  browser = await launchChromium();
});
afterAll(async () => {
  await browser?.close();
});

const signedIn = (host: RunningHost, who: { code: string; pin: string }) => signedInWith(browser, host, who);
const KEPT = "The sale left on the page that held the lane was another cashier's: it is kept for them under Recall (F7).";
const RESTORED_HERE = "The sale in progress on the page that held the lane was restored here.";
const suspended = async (host: RunningHost) =>
  (await host.call<Array<{ suspended_by: string }>>("/api/db/query", { sql: "SELECT suspended_by FROM suspended_cart ORDER BY suspended_at", params: [] })).map(
    (r) => r.suspended_by,
  );

test("the second page is told the lane is open elsewhere and takes it over; the first stops, says so, and can take it back", async () => {
  const host = await startHost();
  try {
    const first = await signedIn(host, SEFI);
    await selling(first.page);
    await scan(first.page, demoEan13(0), 1);
    // Part paid by card, the rest still due: the card payment is open in the journal.
    await first.page.getByRole("button", { name: "Demo tools" }).click();
    const tools = first.page.getByRole("complementary", { name: "Demo tools" });
    await tools.getByRole("button", { name: "Partial", exact: true }).click();
    await tools.getByRole("button", { name: "Close" }).click();
    await first.page.keyboard.press("F9");
    await first.lane.shown("Take payment");
    await first.lane.dialog("Take payment").getByRole("button", { name: "Card insert · tap · swipe" }).click();
    await expect.poll(() => journal(host)).toEqual(["partial"]);

    // The second page has booted and its cashier signed in: it settled nothing of the first page's sale.
    const second = await signedIn(host, ORVI);
    await second.lane.shown(ELSEWHERE);
    expect(await second.lane.rows()).toBe(0);
    expect(await journal(host)).toEqual(["partial"]);
    // The step reopened after the part payment has no default: the cashier chooses Exact.
    await first.lane.dialog("Take payment").getByRole("button", { name: /^Exact / }).click();
    await first.lane.shown("Sale complete");
    await first.page.keyboard.press("Enter");
    await first.lane.ready();
    expect(await journal(host)).toEqual(["settled"]);
    await scan(first.page, demoEan13(0), 1);
    await second.page.screenshot({ path: `${shots}lane-open-elsewhere-1366.png` });
    // What does not sell stays at hand: the back office and the X report, not the drawer or the close.
    await second.page.keyboard.press("F10");
    await second.lane.shown("Shift menu");
    const menu = second.lane.dialog("Shift menu");
    const enabled = (name: RegExp) => menu.getByRole("button", { name }).evaluate((b) => !(b as HTMLButtonElement).disabled);
    expect([await enabled(/^Back office/), await enabled(/^X report/), await enabled(/^Cash drop/), await enabled(/^Close shift/)]).toEqual([true, true, false, false]);
    await menu.getByRole("button", { name: "Back to till" }).click();
    await second.lane.gone("Shift menu");

    await second.lane.dialog(ELSEWHERE).getByRole("button", { name: "Take over the lane" }).click();
    await second.lane.ready();
    await first.lane.shown(TAKEN);
    expect(await first.lane.rows()).toBe(0);
    await first.page.screenshot({ path: `${shots}lane-taken-over-1366.png` });
    // The sale the first page handed over is its cashier's: it waits for her under Recall.
    await expect.poll(() => toasts(second.page)).toContain(KEPT);
    expect(await second.lane.rows()).toBe(0);
    await scan(second.page, demoEan13(1), 1);
    // The checkpoint is the selling page's cart, under its cashier.
    await expect.poll(() => checkpoint(host)).toEqual(["emp-orvi"]);

    await first.lane.dialog(TAKEN).getByRole("button", { name: "Take the lane back" }).click();
    await second.lane.shown(TAKEN);
    // The cart the other page left is not this cashier's: it is kept for its own, and hers, kept
    // for her at the take-over, comes back to her, in the lane's checkpoint.
    await expect.poll(() => toasts(first.page)).toContain(`${RESTORED_HERE} ${KEPT}`);
    await expect.poll(() => first.lane.rows()).toBe(1);
    expect(await suspended(host)).toEqual(["emp-orvi"]);
    expect(await checkpoint(host)).toEqual(["emp-sefi"]);
  } finally {
    await host.stop();
  }
});

test("kill -9 and restart: the selling page's cart goes back to its own cashier, and to no other", async () => {
  const home = mkdtempSync(join(tmpdir(), "pos-one-page-"));
  try {
    const before = await startHost({ home });
    const first = await signedIn(before, SEFI);
    await selling(first.page);
    await scan(first.page, demoEan13(0), 1);
    const second = await signedIn(before, ORVI);
    await second.lane.dialog(ELSEWHERE).getByRole("button", { name: "Take over the lane" }).click();
    await second.lane.ready();
    await scan(second.page, demoEan13(1), 1);
    await scan(second.page, demoEan13(3), 2);
    const orvisSale = await ledger(second.page);
    await expect.poll(() => checkpoint(before)).toEqual(["emp-orvi"]);
    await killed(before);
    await second.lane.shown("This page has stopped selling");

    // Her own cashier signs in first: the sale is back on her screen.
    const again = await startHost({ home });
    const orvi = await signedIn(again, ORVI);
    await expect.poll(() => ledger(orvi.page)).toEqual(orvisSale);
    await expect.poll(() => textNow(orvi.page.locator(".toast"))).toBe("The sale in progress was restored after a restart.");
    const sefi = await signedIn(again, SEFI);
    await sefi.lane.shown(ELSEWHERE);
    await killed(again);

    // Another cashier signs in first: the sale is not hers. It is kept for its own cashier, and
    // hers, kept for her when Orvi took the lane over, comes back to her.
    const last = await startHost({ home });
    try {
      const sefiFirst = await signedIn(last, SEFI);
      await expect.poll(() => sefiFirst.lane.rows()).toBe(1);
      await expect.poll(() => textNow(sefiFirst.page.locator(".toast"))).toBe(
        `${RESTORED_HERE} The sale left on screen before the restart was another cashier's: it is kept for them under Recall (F7).`,
      );
      expect(await ledger(sefiFirst.page)).not.toEqual(orvisSale);
      await sefiFirst.page.screenshot({ path: `${shots}lane-restored-sale-kept-1366.png` });
      expect([await checkpoint(last), await suspended(last)]).toEqual([["emp-sefi"], ["emp-orvi"]]);

      // Orvi takes the lane over: her sale comes back to her, and Sefi's is kept for Sefi again.
      const orviLater = await signedIn(last, ORVI);
      await orviLater.lane.dialog(ELSEWHERE).getByRole("button", { name: "Take over the lane" }).click();
      await expect.poll(() => ledger(orviLater.page)).toEqual(orvisSale);
      await expect.poll(() => toasts(orviLater.page)).toContain(`The sale in progress was restored after a restart. ${KEPT}`);
      expect([await checkpoint(last), await suspended(last)]).toEqual([["emp-orvi"], ["emp-sefi"]]);
    } finally {
      await last.stop();
    }
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
});
