// A sale kept for Sefi at Switch cashier, recalled by Orvi while she is away and finished or
// voided there: Sefi's next sign-in, after a restart too, says who did it and when, and the one
// after says nothing more. The lane as the boot composes it, over the real host; then a cashier's
// walk of it in Chromium and in the window.
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, expect, test } from "vitest";
import { readKeptSaleNews } from "../src/core/sale/keptSaleNews";
import { demoEan13 } from "../src/core/seed/seedLaneDatabase";
import type { LaneController } from "../src/lane/laneController";
import { startHost, type RunningHost } from "./host";
import { launchChromium } from "./support/browser";
import { composeLane, type Lane } from "./support/lane";
import { ELSEWHERE, killed, ORVI as ORVI_KEYS, scan, SEFI as SEFI_KEYS, selling, signedIn as signedInOnPage, toasts } from "./support/lanePages";
import { paced } from "./support/pace";
import { pageBundle } from "./support/pageBundle";
import { startScreenWindow } from "./support/screenWindow";

let hosts: RunningHost[] = [];
afterEach(async () => {
  for (const h of hosts) await h.stop();
  hosts = [];
});

const MINUTE = 60_000;
const SEFI = { code: "101", pin: "7639", id: "emp-sefi", name: "Sefi" };
const ORVI = { code: "102", pin: "8537", id: "emp-orvi", name: "Orvi" };

/** The employee signed in, holding the lane, and selling on the till with their own rights. */
async function signedIn(lane: Lane, who: typeof SEFI, till: string): Promise<LaneController> {
  expect(await lane.services.auth.loginWithPin(who.code, who.pin)).toMatchObject({ ok: true });
  expect(await lane.services.lane.claim(who.id, false)).toBe("held");
  const controller = lane.services.makeController(lane.services.auth.current!.actor, who.name, till);
  // Its first look at the E-VAT queue, sent as it was made, is answered before a host stops under it.
  await controller.refreshFiscalHealth();
  return controller;
}

const toastOf = (c: LaneController) => c.store.get().toast?.text ?? null;

/** Orvi ends the recalled sale on screen as the case says. */
const ENDS = {
  finished: async (orvi: LaneController) => {
    await orvi.openTender();
    await orvi.payCash(orvi.store.get().dueMinor);
    expect(orvi.store.get().overlay.kind).toBe("done");
  },
  voided: async (orvi: LaneController) => {
    orvi.voidSelected();
    expect(orvi.store.get().saleActive).toBe(false);
  },
};

test.each([
  { outcome: "finished" as const, restart: true },
  { outcome: "voided" as const, restart: false },
])("Sefi's kept sale $outcome by Orvi (restart between: $restart): her next sign-in says who and when, the one after nothing", async ({ outcome, restart }) => {
  const home = mkdtempSync(join(tmpdir(), "pos-kept-news-"));
  try {
    const first = await startHost({ home });
    hosts.push(first);
    let lane = await composeLane(first);
    const till = await lane.openTill();
    const sefi = await signedIn(lane, SEFI, till);
    await sefi.scan(demoEan13(3));
    // 12:00: Sefi leaves the lane with her sale open; it is kept for her.
    await lane.services.auth.lock("manual");
    await lane.services.auth.logout();
    const orvi = await signedIn(lane, ORVI, till);
    lane.clock.t += 5 * MINUTE;
    // Orvi recalls it from F7 and, at 12:05, ends it; then leaves.
    await orvi.openRecall();
    const overlay = orvi.store.get().overlay;
    if (overlay.kind !== "recall") throw new Error(`the recall step did not open: ${overlay.kind}`);
    await orvi.recall(overlay.carts[0]!.id);
    expect(orvi.store.get().lines.map((l) => l.name)).toEqual(["Tomato Paste 400g"]);
    await ENDS[outcome](orvi);
    await lane.services.auth.logout();
    await lane.audit.idle();
    if (restart) {
      await killed(first);
      hosts = hosts.filter((h) => h !== first);
      const second = await startHost({ home });
      hosts.push(second);
      lane = await composeLane(second, { clock: lane.clock });
    }

    lane.clock.t += 5 * MINUTE;
    const back = await signedIn(lane, SEFI, till);
    expect(back.store.get().lines).toEqual([]);
    expect(toastOf(back)).toBe(`Your sale of 12:00, kept for you, was ${outcome} by Orvi on 31 Jan, 12:05.`);

    await lane.services.auth.logout();
    expect(toastOf(await signedIn(lane, SEFI, till))).toBeNull();
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
});

test("news an earlier version recorded is told as it told it, at her first sign-in after it, and not again", async () => {
  const host = await startHost();
  hosts.push(host);
  const lane = await composeLane(host);
  // As an earlier version wrote it: no record of her hearing it will ever follow.
  await lane.audit.append({ action: "sale.kept_voided", employeeId: ORVI.id, entityId: "sale-old", detail: { keptFor: SEFI.id, keptAt: lane.clock.t } });
  const signIn = () => lane.audit.append({ action: "auth.login", employeeId: SEFI.id });
  await signIn();
  expect((await readKeptSaleNews(lane.db, SEFI.id)).map((n) => [n.saleId, n.outcome])).toEqual([["sale-old", "voided"]]);
  await signIn();
  expect(await readKeptSaleNews(lane.db, SEFI.id)).toEqual([]);
});

// ---- the cashier's walk (support/keptSaleNewsInPage.ts) in Chromium and in the window ----

const shots = new URL("../../build/screenshots/", import.meta.url).pathname;
const WALK = "e2e/support/keptSaleNewsInPage.ts";

/** Waits for the walk's stop, takes its picture and lets the walk end; answers what Sefi's sign-in showed. */
async function told(log: () => string, shot: () => Promise<unknown>) {
  const stop = /\] ui: test: shot told (\{.*\})$/m;
  await expect.poll(() => log().match(/\[ERROR\] ui: test: (.*)/)?.[1] ?? stop.test(log()), { timeout: paced(120000), interval: 250 }).toBe(true);
  await shot();
  return JSON.parse(log().match(stop)![1]!) as { toasts: string[]; ledger: string[] };
}

const VOIDED_BY_ORVI = /^Your sale of \d\d:\d\d, kept for you, was voided by Orvi on \d{1,2} [A-Z][a-z]{2}, \d\d:\d\d\.$/;

test("in Chromium: Orvi voids the sale kept for Sefi; her next sign-in says so", async () => {
  const host = await startHost();
  hosts.push(host);
  const browser = await launchChromium();
  try {
    const page = await browser.newPage({ viewport: { width: 1366, height: 768 } });
    await page.goto(`${host.base}/?token=${host.token}`);
    const log = () => readFileSync(host.logFile, "utf8");
    await expect.poll(log, { timeout: paced(30000) }).toMatch(/ui: BOOT_OK sign-in screen shown/);
    await page.evaluate(await pageBundle(WALK));
    const walked = await told(log, async () => {
      await page.screenshot({ path: `${shots}kept-sale-news-1366.png` });
      await page.keyboard.press("Pause");
    });
    expect(walked.ledger).toEqual([]);
    expect(walked.toasts).toHaveLength(1);
    expect(walked.toasts[0]).toMatch(VOIDED_BY_ORVI);
  } finally {
    await browser.close();
  }
}, paced(300000));

test("in the window: the same walk", async () => {
  const dir = mkdtempSync(join(tmpdir(), "pos-kept-news-script-"));
  const script = join(dir, "page.js");
  writeFileSync(script, await pageBundle(WALK));
  const lane = await startScreenWindow({ width: 1366, height: 768, args: ["--devtools"], env: { POS_DEV_PAGE_SCRIPT: script } });
  try {
    const walked = await told(lane.log, async () => {
      lane.shot("window-kept-sale-news-1366.png");
      lane.x("key", "Pause");
    });
    expect(walked.toasts).toHaveLength(1);
    expect(walked.toasts[0]).toMatch(VOIDED_BY_ORVI);
  } finally {
    await lane.stop();
    rmSync(dir, { recursive: true, force: true });
  }
}, paced(300000));

test("in Chromium: Sefi's first sign-in after the void is on a page that does not hold the lane; she hears of it at her next, on the page that does, once", async () => {
  const host = await startHost();
  hosts.push(host);
  const browser = await launchChromium();
  try {
    const { page, lane } = await signedInOnPage(browser, host, SEFI_KEYS);
    await selling(page);
    await scan(page, demoEan13(3), 1);
    const menu = async (tile: RegExp) => {
      await page.keyboard.press("F10");
      await lane.shown("Shift menu");
      await lane.dialog("Shift menu").getByRole("button", { name: tile }).click();
    };
    const signIn = async (who: { code: string; pin: string }) => {
      await lane.shown("Sign in");
      await lane.record();
      await lane.pad(who.code, "Next");
      await lane.pad(who.pin, "Sign in");
      await lane.ready();
    };
    // Sefi leaves by Switch cashier: the sale is kept for her. Orvi recalls it, voids it and logs out.
    await menu(/^Lock screen/);
    await lane.dialog("Screen locked").getByRole("button", { name: "Switch cashier" }).click();
    await signIn(ORVI_KEYS);
    await page.keyboard.press("F7");
    await page.locator(".recall-cart").click();
    await expect.poll(() => lane.rows()).toBe(1);
    await page.keyboard.press("F3");
    await expect.poll(() => page.locator(".ledger-row.voided").count()).toBe(1);
    await menu(/^Log out/);

    // Her first sign-in since is on another page: the lane is not hers there, and nothing is said.
    const elsewhere = await signedInOnPage(browser, host, SEFI_KEYS);
    await elsewhere.lane.shown(ELSEWHERE);
    expect(await toasts(elsewhere.page)).toEqual([]);
    await elsewhere.page.close();

    await signIn(SEFI_KEYS);
    await expect.poll(() => toasts(page)).toEqual([expect.stringMatching(VOIDED_BY_ORVI)]);
    await page.screenshot({ path: `${shots}kept-sale-news-after-another-page-1366.png` });
    await menu(/^Log out/);
    await signIn(SEFI_KEYS);
    expect(await toasts(page)).toEqual([]);
  } finally {
    await browser.close();
  }
}, paced(300000));
