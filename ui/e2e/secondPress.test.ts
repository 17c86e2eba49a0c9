// Every press counts once, with real key input in Chromium and in the window: a second Enter after a
// part payment takes no cash that nobody handed over, Space presses the focused button, and a double
// tap on a step's button that writes acts once.
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { demoEan13 } from "../src/core/seed/seedLaneDatabase";
import { startHost, type RunningHost } from "./host";
import { launchChromium } from "./support/browser";
import { lanePage, openWithShortCardTimeout } from "./support/lanePage";
import { pageBundle } from "./support/pageBundle";
import { startScreenWindow } from "./support/screenWindow";
import { showPageOnFailure } from "./support/showPageOnFailure";
import { holdRequests } from "./support/heldRequests";
import { keyPressAt } from "./support/readerKeys";
import { textNow } from "./support/textNow";
import { paced } from "./support/pace";

/** GH₵95.00, above a cashier's own void limit. */
const RICE = demoEan13(0);
/** GH₵15.00, sold from 18. */
const BEER = demoEan13(13);
const SUPERVISOR = "900:9175";

let host: RunningHost;
let browser: Browser;
let page: Page;
let lane: ReturnType<typeof lanePage>;
const shots = new URL("../../build/screenshots/", import.meta.url).pathname;

beforeAll(async () => {
  host = await startHost();
  browser = await launchChromium();
  page = await (await browser.newContext({ viewport: { width: 1366, height: 768 } })).newPage();
  lane = lanePage(page);
  await openWithShortCardTimeout(page, host);
});
afterAll(async () => {
  await browser?.close();
  await host?.stop();
});

showPageOnFailure(() => page, () => readFileSync(host.logFile, "utf8").split("\n"));

const query = <T>(sql: string, params: unknown[] = []) => host.call<T[]>("/api/db/query", { sql, params });
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));
/** The payments of the completed sale on screen, in the order taken. */
async function paymentsOfDoneSale() {
  const receipt = (await textNow(lane.dialog("Sale complete").locator("p").first()))?.match(/Receipt (\S+)/)?.[1];
  return query<{ tender: string; amount: number }>(
    "SELECT p.tender, p.approved_amount AS amount FROM payment p JOIN sale s ON s.id = p.sale_id WHERE s.receipt_no = ? ORDER BY p.seq",
    [receipt],
  );
}
const auditCount = async (action: string) => (await query<{ n: number }>("SELECT COUNT(*) AS n FROM audit_log WHERE action = ?", [action]))[0]!.n;
const cashTyped = () => textNow(lane.dialog("Cash received").locator(".due"));

describe("Space on a focused button presses it", () => {
  test("on the open-shift screen, Space on “Open shift with …” opens the till", async () => {
    await lane.pad("101", "Next");
    await lane.pad("7639", "Sign in");
    await lane.shown("Open shift");
    await lane.button(/^Open shift with/).focus();
    await page.keyboard.press("Space");
    await lane.ready();
  });

  test("on the lane, Space on a step's button focused by Tab presses it", async () => {
    await lane.burst(RICE);
    await page.keyboard.press("F9");
    await lane.shown("Take payment");
    await expect.poll(lane.focused).toBe("Exact GH₵95.00");
    for (let i = 0; i < 8 && !(await lane.focused())?.startsWith("Other cash"); i++) await page.keyboard.press("Tab");
    await page.keyboard.press("Space");
    await lane.shown("Cash received");
    await page.keyboard.press("Escape");
    await lane.gone("Cash received");
  });
});

describe("a second Enter after a part cash payment", () => {
  test.each([60, 250, 900])("%i ms later takes nothing: GH₵45.00 stays due until Exact is chosen by hand", async (delay) => {
    await page.keyboard.press("F9");
    await lane.dialog("Take payment").getByRole("button", { name: /^Other cash/ }).click();
    await lane.shown("Cash received");
    await page.keyboard.type("5000", { delay: 120 });
    await expect.poll(cashTyped).toBe("GH₵50.00");
    await page.keyboard.press("Enter");
    await sleep(delay);
    await page.keyboard.press("Enter");
    // The reopened step has no default: its focus rests on the amount due.
    await lane.shown("Take payment");
    await expect.poll(lane.focused).toBe("GH₵45.00");
    expect(await page.locator(".tender-chip").allTextContents()).toEqual(["Cash GH₵50.00"]);
    await page.screenshot({ path: `${shots}take-payment-reopened-1366.png` });
    await page.keyboard.press("Tab");
    await expect.poll(lane.focused).toBe("Exact GH₵45.00");
    await page.keyboard.press("Enter");
    await lane.shown("Sale complete");
    expect(await paymentsOfDoneSale()).toEqual([
      { tender: "cash", amount: 5000 },
      { tender: "cash", amount: 4500 },
    ]);
    await lane.button(/^Next customer/).click();
    await lane.ready();
    await lane.burst(RICE);
    await expect.poll(lane.rows).toBe(1);
  });

  test("Enter after the last item opens the payment, and Enter there still pays exact", async () => {
    await page.keyboard.press("Enter");
    await lane.shown("Take payment");
    await expect.poll(lane.focused).toBe("Exact GH₵95.00");
    await page.keyboard.press("Enter");
    await lane.shown("Sale complete");
    expect(await paymentsOfDoneSale()).toEqual([{ tender: "cash", amount: 9500 }]);
    await page.keyboard.press("Enter");
    await lane.ready();
  });

  test("the age check that Enter after the last item opens takes no second Enter as a look at the customer", async () => {
    await lane.burst(BEER);
    await expect.poll(lane.rows).toBe(1);
    await page.keyboard.press("Enter");
    await lane.shown("Age check");
    await page.keyboard.press("Enter");
    await expect.poll(lane.focused).toBe("Check age: 18+");
    await page.screenshot({ path: `${shots}age-check-opened-by-enter-1366.png` });
    await page.keyboard.press("Tab");
    await expect.poll(lane.focused).toBe("Customer is clearly over 18");
    await page.keyboard.press("Enter");
    await lane.gone("Age check");
    expect(await page.locator(".ledger-row .tag").allTextContents()).toEqual(["18+ checked"]);
    await page.keyboard.press("F9");
    await lane.shown("Take payment");
    await expect.poll(lane.focused).toBe("Exact GH₵15.00");
    await page.keyboard.press("Enter");
    await lane.shown("Sale complete");
    await page.keyboard.press("Enter");
    await lane.ready();
  });
});

describe("the change to give stays until it is seen", () => {
  /** Pays with `pay` while the sale's write is held until after a second Enter went down `delay` ms after the first; the page gets that press only once Sale complete shows. */
  async function secondEnterLate(pay: () => Promise<void>, delay: number) {
    const write = await holdRequests(page, "/api/db/batch", "INSERT INTO sale");
    const first = Date.now();
    await pay();
    await write.reached;
    await sleep(first + delay - Date.now() + 1);
    await write.release();
    await lane.shown("Sale complete");
    await keyPressAt(page, "Enter", first + delay);
    await lane.nextFrame();
    expect(await lane.dialog("Sale complete").count()).toBe(1);
  }

  test.each([60, 250, 900])("cash with change: a second Enter that went down %i ms after the first leaves the change shown, which holds the focus; Next customer is a Tab away", async (delay) => {
    await lane.burst(RICE);
    await page.keyboard.press("F9");
    await lane.dialog("Take payment").getByRole("button", { name: /^Other cash/ }).click();
    await lane.shown("Cash received");
    await page.keyboard.type("10000", { delay: 120 });
    await expect.poll(cashTyped).toBe("GH₵100.00");
    await secondEnterLate(() => keyPressAt(page, "Enter", Date.now()), delay);
    expect(await textNow(lane.dialog("Sale complete").locator(".change"))).toBe("Change to giveGH₵5.00");
    // A press once it shows takes nothing either.
    await page.keyboard.press("Enter");
    await lane.nextFrame();
    expect(await lane.focused()).toBe("Change to giveGH₵5.00");
    await page.screenshot({ path: `${shots}sale-complete-change-1366.png` });
    for (let i = 0; i < 4 && !(await lane.focused())?.startsWith("Next customer"); i++) await page.keyboard.press("Tab");
    await page.keyboard.press("Enter");
    await lane.ready();
  });

  test("paid exact on the fast path: a second Enter that went down before Sale complete opened does nothing; the Enter after it shows starts the next sale", async () => {
    await lane.burst(RICE);
    await page.keyboard.press("Enter");
    await lane.shown("Take payment");
    await expect.poll(lane.focused).toBe("Exact GH₵95.00");
    await secondEnterLate(() => keyPressAt(page, "Enter", Date.now()), 250);
    expect(await lane.focused()).toMatch(/^Next customer/);
    await page.keyboard.press("Enter");
    await lane.ready();
  });
});

describe("a double tap on a step's button that writes acts once", () => {
  test("“Customer WAS charged” settles the payment once, and a line void's “Approve” voids once: no unknown sign-in, no error over the completed sale", async () => {
    const unknownSignIns = await auditCount("auth.unknown");
    await lane.button("Demo tools").click();
    await lane.button("Link lost").click();
    await lane.button("Close").click();
    await lane.burst(RICE);
    await page.keyboard.press("F9");
    await lane.dialog("Take payment").getByRole("button", { name: /^Card insert/ }).click();
    await lane.shown("Payment result unknown", 30000);
    await lane.record();
    await page.getByLabel("Supervisor code:PIN or badge").fill(SUPERVISOR);
    await lane.button("Customer WAS charged").dblclick();
    await lane.shown("Sale complete");
    expect(await paymentsOfDoneSale()).toEqual([{ tender: "card", amount: 9500 }]);
    await lane.button(/^Next customer/).click();
    await lane.ready();

    await lane.burst(RICE);
    await page.keyboard.press("F3");
    await lane.shown("Supervisor approval");
    await page.getByLabel("Supervisor code:PIN or badge").fill(SUPERVISOR);
    await lane.button("Approve").dblclick();
    await expect.poll(() => page.getByRole("button", { name: /, voided$/ }).count()).toBe(1);

    // An unknown code, sent after the double taps, is answered after anything they sent.
    await lane.burst(RICE);
    await page.keyboard.press("F3");
    await lane.shown("Supervisor approval");
    await page.getByLabel("Supervisor code:PIN or badge").fill("555:5555");
    await lane.button("Approve").click();
    await expect.poll(() => textNow(lane.dialog("Supervisor approval").getByRole("alert"))).toBe("Supervisor code:PIN or badge not recognised");
    expect(await auditCount("auth.unknown")).toBe(unknownSignIns + 1);
    const { toasts, dialogs } = await lane.seen();
    expect(toasts.filter((t) => t.includes("not recognised"))).toEqual([]);
    expect(dialogs.map((d) => d.label).filter((label) => label !== "Working" && label !== "")).toEqual([
      "Payment result unknown",
      "Sale complete",
      "Supervisor approval",
      "Supervisor approval",
    ]);
    expect(await query("SELECT action, approver_id FROM audit_log WHERE action IN ('payment.resolved_manually', 'line.void') ORDER BY seq")).toEqual([
      { action: "payment.resolved_manually", approver_id: "emp-naru" },
      { action: "line.void", approver_id: "emp-naru" },
    ]);
    await lane.button("Cancel").click();
    await lane.button("Demo tools").click();
    await lane.button("Approve").click();
    await lane.button("Close").click();
  });
});

describe("in the window, with the X server's keys", () => {
  test("Space presses the focused button on the open-shift screen and the lane; a second Enter 60, 250 and 900 ms after a part cash payment takes nothing, and after cash with change leaves the change shown; Enter still pays exact on the first opening and then starts the next sale", async () => {
    const dir = mkdtempSync(join(tmpdir(), "pos-window-presses-"));
    const script = join(dir, "page.js");
    writeFileSync(script, await pageBundle("e2e/support/pressesInWindow.ts"));
    const screen = await startScreenWindow({ width: 1366, height: 768, args: ["--devtools"], env: { POS_DEV_PAGE_SCRIPT: script } });
    const line = async (pattern: RegExp) => {
      await expect.poll(screen.log, { timeout: 120000, interval: 250 }).toMatch(pattern);
      return screen.log().match(pattern)![0];
    };
    const ready = (step: string) => line(new RegExp(`ui: test: ready ${step}\\n`));
    try {
      await ready("open-shift space");
      // The keys go to the window under the pointer.
      screen.x("mousemove", "683", "30", "key", "space");
      await line(/ui: test: till opened by Space/);
      await ready("lane space");
      screen.x("key", "space");
      await line(/ui: test: cash step opened by Space/);
      for (const delay of [60, 250, 900]) {
        await ready(`part cash ${delay}`);
        screen.x("type", "--delay", "150", "5000");
        // Both presses in one run of xdotool, so that the gap between them is the one asked for.
        screen.x("key", "Return", "sleep", String(delay / 1000), "key", "Return");
        expect(await line(new RegExp(`ui: test: second enter ${delay}: .*`))).toBe(`ui: test: second enter ${delay}: Take payment | focus GH₵45.00 | paid Cash GH₵50.00`);
        screen.shot("window-take-payment-reopened-1366.png");
        // Exact focused by hand, then pressed.
        screen.x("key", "Tab", "Return");
        expect(await line(new RegExp(`ui: test: paid ${delay}: .*`))).toBe(`ui: test: paid ${delay}: cash 5000, cash 4500`);
      }
      for (const delay of [60, 250, 900]) {
        await ready(`change ${delay}`);
        screen.x("type", "--delay", "150", "10000");
        screen.x("key", "Return", "sleep", String(delay / 1000), "key", "Return");
        expect(await line(new RegExp(`ui: test: change ${delay}: .*`))).toBe(`ui: test: change ${delay}: Sale complete | Change to giveGH₵5.00 | focus Change to giveGH₵5.00`);
        screen.shot("window-sale-complete-after-second-enter-1366.png");
        screen.x("key", "Pause");
      }
      await ready("fast path");
      screen.x("key", "Return");
      expect(await line(/ui: test: fast path focus .*/)).toBe("ui: test: fast path focus Exact GH₵95.00");
      await ready("fast path exact");
      screen.x("key", "Return");
      expect(await line(/ui: test: fast path paid: .*/)).toBe("ui: test: fast path paid: cash 9500");
      await ready("fast path next");
      screen.x("key", "Return");
      await line(/ui: test: fast path next sale/);
      expect(screen.log()).not.toMatch(/\[ERROR\]/);
    } finally {
      await screen.stop();
      rmSync(dir, { recursive: true, force: true });
    }
  }, paced(300000));
});
