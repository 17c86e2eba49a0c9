// A full disk at each write a cashier, a supervisor or a manager asks of the lane, the lane's data
// folder on a small file system that the test fills: a Z close, a suspend and a recall, a product
// save and an import through the lane's own page in Chromium, Switch cashier, a sign-in, Log out
// at each of its screens, the idle lock, the sale in progress and a take-over's claim, and a card
// refund whose terminal's answer meets the full disk, in time on the page and after its time-out in
// the refund service; Log out, a lock, the switch, the sign-in, the Z close and the refund in the
// window too. Each refused write leaves its line in the lane's log or, that log being on the same
// full disk, in the fallback in the temporary folder; the screen says what was not done and that
// nothing was lost (a lock locks all the same); and once space returns the write is made once.
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Browser, Locator, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { completeSale } from "../src/core/sale/completion/completeSale";
import type { RefundOutcome, RefundRequest as AdapterRefundRequest } from "../src/core/sale/paymentTypes";
import type { LaneConfig } from "../src/core/config/laneConfig";
import { demoEan13 } from "../src/core/seed/seedLaneDatabase";
import { makeActor } from "../src/core/staff/permissions";
import { DemoCardTerminal } from "../src/devices/demoCardTerminal";
import { paidUnrecordedDetail, timedOutDetail } from "../src/refund/refundRefusals";
import { RefundService } from "../src/refund/refundService";
import { notDoneTexts } from "../src/screens/loginErrorText";
import { laneNotTakenText } from "../src/screens/LaneElsewhereScreen";
import { closeNotDoneText } from "../src/screens/ShiftMenu";
import { startHost, type RunningHost } from "./host";
import { launchChromium } from "./support/browser";
import { claimsStored, holdRefundClaims, releaseClaim } from "./support/heldClaims";
import { composeLane, laneTimers, scanOf } from "./support/lane";
import { lanePage as padsOf } from "./support/lanePage";
import { ELSEWHERE, ledger, ORVI, SEFI, selling, signedIn } from "./support/lanePages";
import { paced } from "./support/pace";
import { pageBundle } from "./support/pageBundle";
import { dialog, lanePage, sell, settleByKeyboard, unsettledCard, wholeRefund } from "./support/refundPages";
import { startScreenWindow } from "./support/screenWindow";
import { smallDisk, whyNoSmallDisk } from "./support/smallDisk";
import { textNow } from "./support/textNow";
import { sendBurst } from "./support/wedgeBurst";

const whyNot = whyNoSmallDisk();
const FULL = "database or disk is full";
const shots = new URL("../../build/screenshots/", import.meta.url).pathname;
const textOf = (file: string) => (existsSync(file) ? readFileSync(file, "utf8") : "");

/**
 * A home whose lane's data folder is on a small disk of its own, the lane seeded. Its first start
 * seeds the database and leaves its write-ahead log long, to be written over from its start again,
 * which a full disk would let through; a clean stop folds that log into the database, so that once
 * started again the lane's every write grows the log, and a full disk refuses each one.
 */
async function seededSmallDisk() {
  const home = mkdtempSync(join(tmpdir(), "pos-full-disk-"));
  const disk = await smallDisk(join(home, ".local/share"), 96);
  const seeding = await startHost({ home, within: disk.within });
  await seeding.stop();
  /** The lane's log and its fallback (in the temporary folder, off the small disk) as they stand. */
  const logs = () => ({ lane: textOf(disk.seen(seeding.logFile)), spare: textOf(join(home, "varnetica-pos.log")) });
  return {
    home,
    disk,
    /** The data folder's file, as the test reaches it. */
    dataFile: (name: string) => disk.seen(join(seeding.dataDir, name)),
    /** Both logs: a line the full disk refused in the lane's log is in the fallback, whole. */
    logs: () => Object.values(logs()).join("\n"),
    /** What both logs gained since `mark()`. */
    mark() {
      const at = logs();
      return () => {
        const now = logs();
        return `${now.lane.slice(at.lane.length)}\n${now.spare.slice(at.spare.length)}`;
      };
    },
    /** Runs `body` with the disk full, and gives the space back after it, however it ends. */
    async full(body: () => Promise<void>) {
      disk.fill();
      try {
        await body();
      } finally {
        disk.free();
      }
    },
    async close() {
      await disk.close();
      rmSync(home, { recursive: true, force: true });
    },
  };
}

/** A lane's development server on a seeded small disk. */
async function laneOnSmallDisk() {
  const small = await seededSmallDisk();
  const host = await startHost({ home: small.home, within: small.disk.within });
  return {
    ...small,
    host,
    async stop() {
      await host.stop();
      await small.close();
    },
  };
}

type SmallLane = Awaited<ReturnType<typeof laneOnSmallDisk>>;

/** Runs `body` with a lane of its own on a small disk, and Chromium; both stopped after it, however it ends. */
async function inChromium(skip: (note: string) => never, body: (small: SmallLane, browser: Browser) => Promise<void>) {
  if (whyNot) skip(whyNot);
  const small = await laneOnSmallDisk();
  const browser = await launchChromium();
  try {
    await body(small, browser);
  } finally {
    await browser.close();
    await small.stop();
  }
}
const query = <T,>(host: RunningHost, sql: string, params: unknown[] = []) => host.call<T[]>("/api/db/query", { sql, params });

describe("through the lane's page", () => {
  let lane: SmallLane;
  let browser: Browser;
  let page: Page;

  beforeAll(async () => {
    if (whyNot) return;
    lane = await laneOnSmallDisk();
    browser = await launchChromium();
  }, paced(120000));
  // Signed in and the till open by the first test that runs, whichever it is.
  let signedIn: Promise<Page> | null = null;
  const open = async (skip: (note: string) => never) => {
    if (whyNot) skip(whyNot);
    page = await (signedIn ??= lanePage(browser, lane.host));
  };
  afterAll(async () => {
    await browser?.close();
    await lane?.stop();
  });

  const toast = () => textNow(page.locator(".toast"));
  const rows = () => page.locator(".ledger-row").count();
  const menu = () => dialog(page, "Shift menu");
  /** What a panel says: its refusals and its confirmations. */
  const said = (where: Locator) => where.locator('[role="alert"], [role="status"]').allTextContents();
  const backOffice = async () => {
    await page.keyboard.press("F10");
    await menu().getByRole("button", { name: /^Back office/ }).click();
    await page.getByLabel("Employee code:PIN, or tap badge").fill("999:7294");
    await page.keyboard.press("Enter");
    await dialog(page, "Back office").waitFor();
  };

  test("a Z close the full disk refuses says the shift is still open, under the short drawer; with space back it closes once", async ({ skip }) => {
    await open(skip);
    await page.keyboard.press("F10");
    await menu().getByRole("button", { name: /^Close shift/ }).click();
    await menu().getByRole("button", { name: /^Submit count/ }).click();
    await expect.poll(() => textNow(menu().getByRole("heading"))).toBe("Count differs from expected");
    await menu().getByLabel("Supervisor code:PIN or badge").fill("900:9175");
    const since = lane.mark();
    await lane.full(async () => {
      await menu().getByRole("button", { name: "Approve and close" }).click();
      await expect
        .poll(() => menu().getByRole("alert").allTextContents(), { timeout: paced(15000) })
        .toEqual(["The drawer is short by GH₵320.00. Recount, or a supervisor signs it off.", closeNotDoneText(FULL, true, "Approve and close")]);
      await page.screenshot({ path: `${shots}full-disk-z-1366.png` });
    });
    await expect.poll(since).toMatch(new RegExp(`\\[ERROR\\] ui: the Z close of shift \\S+ \\(Z 1\\) was not saved: ${FULL}\\n`));
    const closes = () =>
      query<{ open: number; z: number }>(lane.host, "SELECT (SELECT COUNT(*) FROM till_session WHERE status <> 'closed') AS open, (SELECT COUNT(*) FROM shift_report WHERE kind = 'Z') AS z");
    expect(await closes()).toEqual([{ open: 1, z: 0 }]);

    await menu().getByRole("button", { name: "Approve and close" }).click();
    await expect.poll(() => textNow(menu().locator(".report h3")), { timeout: paced(15000) }).toMatch(/^Z report No\. 00001 · /);
    expect(await closes()).toEqual([{ open: 0, z: 1 }]);
    await menu().getByRole("button", { name: "Done" }).click();
    await page.getByRole("button", { name: /^Open shift with / }).click();
    await expect.poll(() => page.getByText("Ready for the next customer").count()).toBe(1);
  }, paced(120000));

  test("a suspend and a recall the full disk refuses keep the sale where it was; with space back each is made once", async ({ skip }) => {
    await open(skip);
    const suspended = async () => (await query<{ n: number }>(lane.host, "SELECT COUNT(*) AS n FROM suspended_cart"))[0]!.n;
    await page.evaluate(sendBurst, demoEan13(1));
    await expect.poll(rows).toBe(1);
    const since = lane.mark();
    await lane.full(async () => {
      await page.keyboard.press("F6");
      await expect.poll(toast, { timeout: paced(15000) }).toBe(`Could not suspend the sale: ${FULL}. It is still on screen.`);
    });
    await expect.poll(since).toMatch(new RegExp(`\\[ERROR\\] ui: the suspended sale \\S+ was not saved: ${FULL}\\n`));
    expect([await rows(), await suspended()]).toEqual([1, 0]);
    await page.keyboard.press("F6");
    await expect.poll(toast).toBe("Sale suspended");
    expect([await rows(), await suspended()]).toEqual([0, 1]);

    await page.keyboard.press("F7");
    const recall = page.locator(".recall-cart");
    await expect.poll(() => recall.count()).toBe(1);
    expect(await textNow(recall)).toMatch(/^\d\d:\d\d · 1 itemsGH₵/);
    const again = lane.mark();
    await lane.full(async () => {
      await recall.click();
      await expect.poll(toast, { timeout: paced(15000) }).toBe(`Could not recall the sale: ${FULL}. It is still among the suspended sales.`);
      await page.screenshot({ path: `${shots}full-disk-recall-1366.png` });
    });
    await expect.poll(again).toMatch(new RegExp(`\\[ERROR\\] ui: the recall of suspended sale \\S+ was not saved: ${FULL}\\n`));
    expect([await rows(), await suspended()]).toEqual([0, 1]);
    await recall.click();
    await expect.poll(toast).toBe("Sale recalled");
    expect([await rows(), await suspended()]).toEqual([1, 0]);
    await page.keyboard.press("F9");
    await page.keyboard.press("Enter");
    await dialog(page, "Sale complete").waitFor();
    await page.keyboard.press("Enter");
    await expect.poll(rows).toBe(0);
  }, paced(120000));

  test("an unlock, Switch cashier and a sign-in the full disk refuses say that nothing changed and log one line each; with space back each is done once", async ({ skip }) => {
    await open(skip);
    const at = padsOf(page);
    const lock = at.dialog("Screen locked");
    const signIn = at.dialog("Sign in");
    const entries = async () => (await query<{ action: string }>(lane.host, "SELECT action FROM audit_log WHERE action IN ('auth.login', 'auth.logout') ORDER BY seq")).map((r) => r.action);
    const before = await entries();
    await page.keyboard.press("F10");
    await menu().getByRole("button", { name: /^Lock screen/ }).click();
    await at.shown("Screen locked");

    const unlock = lane.mark();
    await lane.full(async () => {
      await at.pad("7639", "Unlock", "Screen locked");
      await expect.poll(() => lock.getByRole("alert").allTextContents(), { timeout: paced(15000) }).toEqual([notDoneTexts.unlock(FULL)]);
    });
    await expect.poll(unlock).toMatch(new RegExp(`\\[ERROR\\] ui: the unlock of the till of Sefi \\(emp-sefi\\) was not saved: ${FULL}\\n`));
    expect(await at.dialog("Screen locked").count()).toBe(1);

    const since = lane.mark();
    await lane.full(async () => {
      await lock.getByRole("button", { name: "Switch cashier" }).click();
      await expect.poll(() => lock.getByRole("alert").allTextContents(), { timeout: paced(15000) }).toEqual([notDoneTexts.switchCashier(FULL, "Sefi")]);
      await page.screenshot({ path: `${shots}full-disk-switch-cashier-1366.png` });
    });
    await expect.poll(since).toMatch(new RegExp(`\\[ERROR\\] ui: the switch of cashier from Sefi \\(emp-sefi\\) was not saved: ${FULL}\\n`));
    expect(await entries()).toEqual(before);
    await lock.getByRole("button", { name: "Switch cashier" }).click();
    await at.shown("Sign in");
    expect(await entries()).toEqual([...before, "auth.logout"]);

    await at.pad("102", "Next", "Sign in");
    const again = lane.mark();
    await lane.full(async () => {
      await at.pad("8537", "Sign in", "Sign in");
      await expect.poll(() => signIn.getByRole("alert").allTextContents(), { timeout: paced(15000) }).toEqual([notDoneTexts.signIn(FULL, "pin")]);
      expect(await textNow(signIn.locator(".prompt"))).toBe("Employee 102: enter your PIN");
      await page.screenshot({ path: `${shots}full-disk-sign-in-1366.png` });
    });
    await expect.poll(again).toMatch(new RegExp(`\\[ERROR\\] ui: the sign-in of employee 102 was not saved: ${FULL}\\n`));
    expect(await entries()).toEqual([...before, "auth.logout"]);
    await at.pad("8537", "Sign in", "Sign in");
    await expect.poll(() => page.getByText("Ready for the next customer").count(), { timeout: paced(15000) }).toBe(1);
    expect(await entries()).toEqual([...before, "auth.logout", "auth.login"]);
    // Nothing of any refusal went unhandled.
    expect(`${unlock()}\n${since()}\n${again()}`).not.toContain("unhandled");

    // Sefi back at the till for the tests after this one.
    await page.keyboard.press("F10");
    await menu().getByRole("button", { name: /^Log out/ }).click();
    await at.pad("101", "Next", "Sign in");
    await at.pad("7639", "Sign in", "Sign in");
    await expect.poll(() => page.getByText("Ready for the next customer").count(), { timeout: paced(15000) }).toBe(1);
  }, paced(120000));

  test("the sale in progress the full disk refuses to save is said once and logged once, however many scans; with space back the next scan saves it", async ({ skip }) => {
    await open(skip);
    const saved = async () => {
      const [row] = await query<{ payload_json: string }>(lane.host, "SELECT payload_json FROM cart_checkpoint");
      return row ? (JSON.parse(row.payload_json) as { lines: unknown[] }).lines.length : 0;
    };
    const notSavedLines = (text: string) => text.match(/\[ERROR\] ui: the sale in progress \S+ was not saved: /g) ?? [];
    await page.evaluate(sendBurst, demoEan13(1));
    await expect.poll(saved).toBe(1);
    const since = lane.mark();
    await lane.full(async () => {
      await page.evaluate(sendBurst, demoEan13(2));
      await expect
        .poll(toast, { timeout: paced(15000) })
        .toBe(`The sale in progress could not be saved: ${FULL}. It is still on screen, but a restart now would lose its latest changes.`);
      await page.screenshot({ path: `${shots}full-disk-checkpoint-1366.png` });
      await page.evaluate(sendBurst, demoEan13(3));
      await expect.poll(rows).toBe(3);
      // A suspension writes after the sale's last checkpoint write: its refusal comes once that one's did.
      await page.keyboard.press("F6");
      await expect.poll(toast, { timeout: paced(15000) }).toBe(`Could not suspend the sale: ${FULL}. It is still on screen.`);
    });
    await expect.poll(since).toMatch(new RegExp(`\\[ERROR\\] ui: the suspended sale \\S+ was not saved: ${FULL}\\n`));
    expect(notSavedLines(since())).toHaveLength(1);
    expect(since()).toMatch(new RegExp(`\\[ERROR\\] ui: the sale in progress \\S+ was not saved: ${FULL}\\n`));
    // The suspension's refusal is its one line: its audit entry waits for the sale to be stored.
    expect(since()).not.toContain("sale.suspend");

    await page.evaluate(sendBurst, demoEan13(4));
    await expect.poll(saved).toBe(4);
    expect(notSavedLines(since())).toHaveLength(1);
    await page.keyboard.press("F9");
    await page.keyboard.press("Enter");
    await dialog(page, "Sale complete").waitFor();
    await page.keyboard.press("Enter");
    await expect.poll(rows).toBe(0);
  }, paced(120000));

  test("a product save and an import the full disk refuses say they saved nothing; with space back each saves once", async ({ skip }) => {
    await open(skip);
    const products = async (like: string) => (await query<{ n: number }>(lane.host, "SELECT COUNT(*) AS n FROM product WHERE sku LIKE ?", [like]))[0]!.n;
    await backOffice();

    await page.getByRole("button", { name: "New product" }).click();
    const editor = page.getByRole("region", { name: "Product editor" });
    await expect.poll(() => editor.getByLabel(/^Category/).locator("option").count()).toBeGreaterThan(0);
    await editor.getByLabel("Name", { exact: true }).fill("Kenkey pack");
    await editor.getByLabel("SKU", { exact: true }).fill("KENKEY-1");
    await editor.getByLabel("Selling price (GH₵, tax incl.)").fill("6.50");
    const since = lane.mark();
    await lane.full(async () => {
      await editor.getByRole("button", { name: "Save" }).click();
      await expect.poll(() => said(editor), { timeout: paced(15000) }).toEqual([`Not saved: ${FULL}`]);
    });
    await expect.poll(since).toMatch(new RegExp(`\\[ERROR\\] ui: product KENKEY-1 \\(new\\) was not saved: ${FULL}\\n`));
    expect(await products("KENKEY-%")).toBe(0);
    // A person reads the refusal before pressing again.
    await editor.getByLabel("Name", { exact: true }).click();
    await editor.getByRole("button", { name: "Save" }).click();
    await expect.poll(() => said(editor), { timeout: paced(15000) }).toEqual(["Saved. The till uses the new details immediately."]);
    expect(await products("KENKEY-%")).toBe(1);

    await page.getByRole("button", { name: "Import from Excel" }).click();
    const card = page.getByRole("region", { name: "Import from Excel" });
    const csv = ["SKU,Product name,Category,Selling price", "FULL-1,Full One,Full,1", "FULL-2,Full Two,Full,2"].join("\n");
    await card.locator('input[type="file"]').setInputFiles({ name: "full.csv", mimeType: "text/csv", buffer: Buffer.from(csv) });
    const importButton = card.getByRole("button", { name: "Import 2 products" });
    await importButton.waitFor();
    const again = lane.mark();
    await lane.full(async () => {
      await importButton.click();
      await expect
        .poll(() => said(card), { timeout: paced(15000) })
        .toEqual([`The import stopped: ${FULL}. Saved before it stopped: 0 new, 0 updated. Import again to save the rest.`]);
      await page.screenshot({ path: `${shots}full-disk-import-1366.png` });
    });
    await expect.poll(again).toMatch(new RegExp(`\\[ERROR\\] ui: the product import, but for 0 new and 0 updated saved before it stopped, was not saved: ${FULL}\\n`));
    expect(await products("FULL-%")).toBe(0);
    await card.getByRole("alert").click();
    await importButton.click();
    await expect.poll(() => said(card), { timeout: paced(15000) }).toEqual(["Imported: 2 new, 0 updated. The till uses the new prices now."]);
    expect(await products("FULL-%")).toBe(2);
    await page.getByRole("button", { name: "Sign out & close" }).click();
    await expect.poll(() => page.getByText("Ready for the next customer").count()).toBe(1);
  }, paced(120000));

  test("a card refund whose paid-back answer meets the full disk: one story on screen, each refusal in the log, and with space back the supervisor's Paid back writes the return once", async ({
    skip,
  }) => {
    await open(skip);
    const paid = await sell(page, [demoEan13(2)], "card");
    const { screen, action } = await wholeRefund(page, paid, 1);
    const since = lane.mark();
    await page.evaluate(holdRefundClaims);
    const { card } = unsettledCard(page);
    let ref: string;
    try {
      await action.click();
      // The claim on the sale is stored before the terminal is asked; the disk fills as it answers.
      await expect.poll(() => page.evaluate(claimsStored), { timeout: paced(15000) }).toBe(1);
      lane.disk.fill();
      await page.evaluate(releaseClaim);
      await expect.poll(() => card.getByRole("alert").allTextContents(), { timeout: paced(20000) }).toEqual([paidUnrecordedDetail("card")]);
      const told = (await card.textContent()) ?? "";
      expect(told).toContain("The terminal answered that it paid this refund back, but the lane could not record its answer or the return.");
      ref = /Terminal's answer\s*paid back \(ref (RF\w+)\), which the lane could not record yet/.exec(told)![1]!;
      expect(told).not.toMatch(/never recorded|not recorded/);
      // This page holds the terminal's answer: no page is still waiting for one.
      expect(told).not.toContain("may still be answering");
      await page.screenshot({ path: `${shots}full-disk-refund-1366.png` });
    } finally {
      lane.disk.free();
    }
    await expect.poll(since).toMatch(new RegExp(`\\[ERROR\\] ui: refund \\S+: the Card terminal's answer refunded \\(ref ${ref}\\) for GHS \\d+\\.\\d\\d on request \\S+ was not recorded: ${FULL}\\n`));
    await expect.poll(since).toContain(`: the return was not written after money went back (Card ref ${ref}): ${FULL}\n`);

    // Settled at once, well inside the card's time-out: the lane does not wait on an answer this page holds.
    const recorded = lane.mark();
    await settleByKeyboard(page, "Paid back");
    await expect.poll(() => textNow(screen.getByRole("status")), { timeout: paced(15000) }).toMatch(/^Refund L01-\d{8}-R\d{6} done: GH₵[\d.]+ paid back\./);
    await expect.poll(recorded).toMatch(new RegExp(`\\[INFO\\] ui: refund \\S+: the Card terminal's answer refunded \\(ref ${ref}\\) for GHS [\\d.]+ on request \\S+, not recorded before, is recorded now\\n`));
    const stored = await query<{ outcome: string; ref: string; returns: number }>(
      lane.host,
      "SELECT q.outcome, q.provider_ref AS ref, (SELECT COUNT(*) FROM sale r WHERE r.original_sale_id = s.id) AS returns FROM refund_request q JOIN sale s ON s.id = q.original_sale_id WHERE s.receipt_no = ?",
      [paid],
    );
    expect(stored).toEqual([{ outcome: "refunded", ref, returns: 1 }]);
  }, paced(180000));

  test("each other back-office write the full disk refuses says it saved nothing and leaves its line; with space back each saves once", async ({ skip }) => {
    await open(skip);
    await page.getByRole("region", { name: "Refund" }).getByRole("button", { name: "Close" }).click();
    await backOffice();
    const main = page.locator(".bo-main");
    const staff = main.getByRole("region", { name: "Employee editor" });
    const section = (name: string) => page.getByRole("navigation", { name: "Back office sections" }).getByRole("button", { name, exact: true });
    const lastSeq = async () => (await query<{ seq: number }>(lane.host, "SELECT COALESCE(MAX(seq), 0) AS seq FROM audit_log"))[0]!.seq;
    /** The details of the audit entries `action` wrote after `seq`: one per save that went through. */
    const written = async (action: string, seq: number) =>
      (await query<{ detail: string | null }>(lane.host, "SELECT detail_json AS detail FROM audit_log WHERE action = ? AND seq > ?", [action, seq])).map((r) =>
        JSON.parse(r.detail ?? "null"),
      );
    const pins = async (pin: string) => {
      await staff.getByLabel(/^(PIN|New PIN)/).fill(pin);
      await staff.getByLabel("Repeat PIN").fill(pin);
    };
    const EMPLOYEE = "employee 4455 \\(emp-\\w+\\)";
    // Each write: what is filled in before it, its button, how its line names it, what its panel
    // says once it is saved, and the audit entry it writes with its change.
    const writes: Array<{ section: string; fill(): Promise<unknown>; button: string; line: string; saved: string; action: string; detail?: object }> = [
      {
        section: "Categories",
        async fill() {
          await main.getByRole("button", { name: "New category" }).click();
          await main.getByLabel("Name", { exact: true }).fill("Kenkey & Banku");
        },
        button: "Save",
        line: "category Kenkey & Banku \\(new\\)",
        saved: "Saved.",
        action: "department.created",
        detail: { after: { name: "Kenkey & Banku" } },
      },
      {
        section: "Staff",
        async fill() {
          await main.getByRole("button", { name: "New employee" }).click();
          await staff.getByLabel("Employee number").fill("4455");
          await staff.getByLabel("First name").fill("Esi");
          await pins("2580");
        },
        button: "Save",
        line: "employee 4455 \\(new\\) with a new PIN",
        saved: "Saved.",
        action: "staff.created",
        detail: { after: { code: "4455", name: "Esi" }, pinReset: true, badgeSet: false },
      },
      {
        section: "Staff",
        fill: () => staff.getByLabel("First name").fill("Esi M."),
        button: "Save",
        line: EMPLOYEE,
        saved: "Saved.",
        action: "staff.updated",
        detail: { after: { name: "Esi M." }, pinReset: false, badgeSet: false },
      },
      { section: "Staff", fill: () => pins("1470"), button: "Save", line: `${EMPLOYEE} with a new PIN`, saved: "Saved.", action: "staff.updated", detail: { pinReset: true, badgeSet: false } },
      {
        section: "Staff",
        async fill() {
          const badge = staff.getByLabel(/^Badge/);
          await badge.focus();
          await page.evaluate(sendBurst, "04FD4455");
          await expect.poll(() => badge.inputValue()).toBe("04FD4455");
        },
        button: "Save",
        line: `${EMPLOYEE} with a new badge`,
        saved: "Saved.",
        action: "staff.updated",
        detail: { pinReset: false, badgeSet: true },
      },
      { section: "Staff", fill: async () => undefined, button: "Deactivate", line: "the deactivation of employee emp-\\w+", saved: "Deactivated: can no longer sign in.", action: "staff.deactivated" },
      {
        section: "Store details & logo",
        async fill() {
          await main.getByLabel("Phone").fill("+233 30 111 2222");
          await main.locator('input[type="file"]').setInputFiles(new URL("../public/icon.png", import.meta.url).pathname);
          await expect.poll(() => said(main), { timeout: paced(15000) }).toEqual(["Logo ready. Press Save to use it."]);
        },
        button: "Save",
        line: "the store profile, with its logo,",
        saved: "Saved. New receipts and documents use these details.",
        action: "store.profile_updated",
        detail: { after: { phone: "+233 30 111 2222", logo: true } },
      },
    ];
    for (const w of writes) {
      await section(w.section).click();
      await w.fill();
      const press = main.getByRole("button", { name: w.button, exact: true });
      const seq = await lastSeq();
      const since = lane.mark();
      await lane.full(async () => {
        await press.click();
        await expect.poll(() => said(main), { timeout: paced(15000) }).toEqual([`Not saved: ${FULL}`]);
        if (w.action === "staff.created") await page.screenshot({ path: `${shots}full-disk-new-employee-1366.png` });
      });
      await expect.poll(since, { message: w.line }).toMatch(new RegExp(`\\[ERROR\\] ui: ${w.line} was not saved: ${FULL}\\n`));
      expect(await written(w.action, seq)).toEqual([]);
      // A person reads the refusal before pressing again.
      await main.getByText(`Not saved: ${FULL}`).click();
      await press.click();
      await expect.poll(() => said(main), { timeout: paced(15000), message: w.line }).toEqual([w.saved]);
      const entries = await written(w.action, seq);
      expect(entries).toHaveLength(1);
      if (w.detail) expect(entries[0]).toMatchObject(w.detail);
    }

    // The till settings live in the settings file, on the same disk; once saved, the page starts again with them.
    await section("Till settings").click();
    const file = lane.dataFile("lane.config.json");
    const before = readFileSync(file, "utf8");
    await main.getByRole("checkbox", { name: /^Mobile Money prompts/ }).uncheck();
    const save = main.getByRole("button", { name: /^Save and restart till/ });
    const seq = await lastSeq();
    const since = lane.mark();
    const refused = /^Could not save the settings \((.+)\)\.$/;
    await lane.full(async () => {
      await save.click();
      await expect.poll(() => said(main), { timeout: paced(15000) }).toEqual([expect.stringMatching(refused)]);
      await page.screenshot({ path: `${shots}full-disk-till-settings-1366.png` });
    });
    const cause = refused.exec((await said(main))[0]!)![1]!;
    await expect.poll(since).toContain(`[ERROR] ui: the till settings change (demo mode; evat on, card on, momo off) was not saved: ${cause}\n`);
    expect(readFileSync(file, "utf8")).toBe(before);
    expect(await written("till.settings_changed", seq)).toEqual([]);
    await main.getByText(refused).click();
    await save.click();
    await dialog(page, "Sign in").waitFor({ timeout: paced(30000) });
    expect(JSON.parse(readFileSync(file, "utf8")).features).toMatchObject({ momo: false });
    await expect.poll(() => written("till.settings_changed", seq)).toEqual([{ from: expect.anything(), to: expect.objectContaining({ features: expect.objectContaining({ momo: false }) }) }]);
  }, paced(180000));
});

describe("at a claim of the lane", () => {
  test("a take-over the full disk refuses says the lane was not taken and logs one line; with space back the other cashier's sale is kept for her once, and her next sign-in brings it back with its cash", async ({
    skip,
  }) => {
    await inChromium(skip, async (small, browser) => {
      const sefi = await lanePage(browser, small.host);
      await sefi.evaluate(sendBurst, demoEan13(3));
      await expect.poll(() => sefi.locator(".ledger-row").count()).toBe(1);
      await sefi.keyboard.press("F9");
      await dialog(sefi, "Take payment").getByRole("button", { name: "Other cash" }).click();
      await padsOf(sefi).pad("500", "Confirm", "Cash received");
      const taken = async () => (await query<{ payload_json: string }>(small.host, "SELECT payload_json FROM cart_checkpoint")).map((r) => JSON.parse(r.payload_json).taken);
      await expect.poll(taken).toEqual([[{ kind: "cash", amount: 500 }]]);

      const { page: orvi, lane: at } = await signedIn(browser, small.host, ORVI);
      await at.shown(ELSEWHERE);
      const since = small.mark();
      await small.full(async () => {
        await at.button("Take over the lane").click();
        // Said on the notice the press came from, or, where the lane came free only after the press, on the failed claim's.
        await expect.poll(() => orvi.getByRole("alert").allTextContents(), { timeout: paced(30000) }).toEqual([laneNotTakenText(new Error(FULL))]);
        await orvi.screenshot({ path: `${shots}full-disk-take-over-1366.png` });
      });
      await expect.poll(since).toMatch(new RegExp(`\\[ERROR\\] ui: lane taken over: the recovery was not saved: ${FULL}\\n`));
      expect(since().match(/\[ERROR\] ui: /g)).toHaveLength(1);
      expect(await query(small.host, "SELECT 1 FROM suspended_cart")).toEqual([]);

      await orvi.getByRole("button", { name: /^(Take over the lane|Try again)$/ }).click();
      await expect.poll(() => at.seen().then((s) => s.toasts), { timeout: paced(30000) }).toEqual([
        "The sale left on the page that held the lane was another cashier's: it is kept for them under Recall (F7).",
      ]);
      const kept = await query<{ suspended_by: string; payload_json: string }>(small.host, "SELECT suspended_by, payload_json FROM suspended_cart");
      const cash = "GH₵5.00 cash taken for this sale is not on record: enter it again at Pay, or give it back.";
      const message = `The sale in progress on the page that held the lane was restored here. ${cash}`;
      expect(kept.map((k) => [k.suspended_by, JSON.parse(k.payload_json).keptMessage])).toEqual([["emp-sefi", message]]);

      await orvi.keyboard.press("F10");
      await dialog(orvi, "Shift menu").getByRole("button", { name: /^Log out/ }).click();
      await at.pad(SEFI.code, "Next", "Sign in");
      await at.pad(SEFI.pin, "Sign in", "Sign in");
      await expect.poll(() => ledger(orvi), { timeout: paced(30000) }).toEqual([expect.any(String)]);
      await expect.poll(() => at.seen().then((s) => s.toasts.at(-1))).toBe(message);
      expect(await query(small.host, "SELECT 1 FROM suspended_cart")).toEqual([]);
    });
  }, paced(180000));

  test("keeping another cashier's restored sale and giving a kept sale back, refused by the full disk, fail the claim with one line each; with space back each is done once", async ({
    skip,
  }) => {
    if (whyNot) skip(whyNot);
    const small = await laneOnSmallDisk();
    try {
      const first = await composeLane(small.host);
      const till = await first.openTill();
      expect(await first.services.auth.loginWithPin(ORVI.code, ORVI.pin)).toMatchObject({ ok: true });
      expect(await first.services.lane.claim("emp-orvi", false)).toBe("held");
      const orvi = first.services.makeController(makeActor("emp-orvi", {}), "Orvi", till);
      await orvi.scan(demoEan13(3));
      await orvi.openTender();
      await orvi.payCash(500);
      await expect.poll(async () => (await first.repo.loadCheckpoint())?.taken).toEqual([{ kind: "cash", amount: 500 }]);

      // The lane starts again with Orvi's sale on screen; Sefi signs in first.
      const lines: string[] = [];
      const lane = await composeLane(small.host, { log: (level, text) => void lines.push(`[${level}] ${text}`) });
      const errors = () => lines.filter((l) => l.startsWith("[ERROR]"));
      const saleId = lane.parts.restoredCart!.cart.id;
      expect(await lane.services.auth.loginWithPin(SEFI.code, SEFI.pin)).toMatchObject({ ok: true });
      await small.full(async () => {
        await expect(lane.services.lane.claim("emp-sefi", false)).rejects.toThrow(FULL);
      });
      expect(errors()).toEqual([`[ERROR] the sale ${saleId} kept for emp-orvi was not saved: ${FULL}`]);
      expect(await lane.services.lane.claim("emp-sefi", false)).toBe("held");
      const sefi = lane.services.makeController(makeActor("emp-sefi", {}), "Sefi", till);
      expect([sefi.store.get().lines, sefi.store.get().toast?.text]).toEqual([[], "The sale left on screen before the restart was another cashier's: it is kept for them under Recall (F7)."]);
      const cash = "GH₵5.00 cash taken for this sale is not on record: enter it again at Pay, or give it back.";
      const message = `The sale in progress was restored after a restart. ${cash}`;
      expect((await lane.repo.loadSuspended()).map((c) => [c.id, c.suspendedBy, c.keptMessage])).toEqual([[saleId, "emp-orvi", message]]);

      await lane.services.auth.logout();
      expect(await lane.services.auth.loginWithPin(ORVI.code, ORVI.pin)).toMatchObject({ ok: true });
      await small.full(async () => {
        await expect(lane.services.lane.claim("emp-orvi", false)).rejects.toThrow(FULL);
      });
      expect(errors().slice(1)).toEqual([`[ERROR] the return of the sale kept for emp-orvi was not saved: ${FULL}`]);
      expect(await lane.repo.loadSuspended()).toHaveLength(1);
      expect(await lane.services.lane.claim("emp-orvi", false)).toBe("held");
      const back = lane.services.makeController(makeActor("emp-orvi", {}), "Orvi", till);
      expect([back.cart.id, back.store.get().lines.length, back.store.get().toast?.text]).toEqual([saleId, 1, message]);
      expect(await lane.repo.loadSuspended()).toEqual([]);
      expect(errors()).toHaveLength(2);
      // Their first looks at the fiscal queue are still on their way: the host stops after them.
      await Promise.all([orvi, sefi, back].map((c) => c.refreshFiscalHealth()));
    } finally {
      await small.stop();
    }
  }, paced(180000));
});

describe("at a log-out and at the idle lock", () => {
  test("Log out on the open-shift screen, in the shift menu and on the lane-elsewhere screen, refused by the full disk, says the cashier is still signed in and logs one line; with space back each logs out once", async ({
    skip,
  }) => {
    await inChromium(skip, async (small, browser) => {
      const logOuts = async () => (await query<{ id: string }>(small.host, "SELECT employee_id AS id FROM audit_log WHERE action = 'auth.logout' ORDER BY seq")).map((r) => r.id);
      // The lane's first cashier finds no shift open; signed in again she opens it, and then holds the lane.
      const sefi = await signedIn(browser, small.host, SEFI);
      const signInAgain = async () => {
        await sefi.lane.pad(SEFI.code, "Next", "Sign in");
        await sefi.lane.pad(SEFI.pin, "Sign in", "Sign in");
      };
      // Each door out: the screen it is on, reached; who is signed in there; its button.
      const doors: Array<{ screen: string; reach(): Promise<Page>; who: [string, string]; button: string | RegExp; shot: string }> = [
        { screen: "Open shift", reach: async () => sefi.page, who: ["Sefi", "emp-sefi"], button: "Log out", shot: "open-shift" },
        {
          screen: "Shift menu",
          async reach() {
            await signInAgain();
            await sefi.page.getByRole("button", { name: /^Open shift with / }).click();
            await sefi.lane.ready();
            await sefi.page.keyboard.press("F10");
            return sefi.page;
          },
          who: ["Sefi", "emp-sefi"],
          button: /^Log out/,
          shot: "shift-menu",
        },
        {
          screen: ELSEWHERE,
          async reach() {
            await signInAgain();
            await sefi.lane.ready();
            return (await signedIn(browser, small.host, ORVI)).page;
          },
          who: ["Orvi", "emp-orvi"],
          button: "Log out",
          shot: "lane-elsewhere",
        },
      ];
      for (const { screen, reach, who, button, shot } of doors) {
        const page = await reach();
        const at = padsOf(page);
        await at.shown(screen);
        const logOut = at.dialog(screen).getByRole("button", { name: button });
        const before = await logOuts();
        const since = small.mark();
        await small.full(async () => {
          await logOut.click();
          await expect.poll(() => at.dialog(screen).getByRole("alert").allTextContents(), { timeout: paced(15000), message: screen }).toEqual([notDoneTexts.logOut(FULL, who[0])]);
          await page.screenshot({ path: `${shots}full-disk-log-out-${shot}-1366.png` });
        });
        await expect.poll(since, { message: screen }).toMatch(new RegExp(`\\[ERROR\\] ui: the log-out of ${who[0]} \\(${who[1]}\\) was not saved: ${FULL}\\n`));
        // Its one line: nothing of the refusal went unhandled.
        expect(since().match(/\[ERROR\] ui: /g), screen).toHaveLength(1);
        expect([await logOuts(), await at.dialog("Sign in").count()]).toEqual([before, 0]);
        await logOut.click();
        await at.shown("Sign in");
        expect(await logOuts()).toEqual([...before, who[1]]);
      }
    });
  }, paced(180000));

  test("an idle lock the full disk refuses to record locks the till all the same, says so and logs one line; with space back the unlock and the next lock are recorded", async ({ skip }) => {
    await inChromium(skip, async (small, browser) => {
      // The page's clock is the test's: three minutes without input pass at its word.
      const page = await lanePage(browser, small.host, { clock: true });
      const idle = async () => page.clock.fastForward((await small.host.call<LaneConfig>("/api/hal/lane_config")).ui.idleLockMinutes * 60_000 + 5_000);
      const at = padsOf(page);
      const lock = at.dialog("Screen locked");
      const locks = async () =>
        (await query<{ action: string; detail: string | null }>(small.host, "SELECT action, detail_json AS detail FROM audit_log WHERE action LIKE 'auth.screen_%' ORDER BY seq")).map(
          (r) => `${r.action} ${r.detail ?? ""}`.trim(),
        );
      const before = await locks();
      const since = small.mark();
      await small.full(async () => {
        await idle();
        await expect.poll(() => lock.getByRole("alert").allTextContents(), { timeout: paced(15000) }).toEqual([notDoneTexts.lock(FULL)]);
        await page.screenshot({ path: `${shots}full-disk-idle-lock-1366.png` });
      });
      await expect.poll(since).toMatch(new RegExp(`\\[ERROR\\] ui: the idle lock of the till of Sefi \\(emp-sefi\\) was not saved: ${FULL}\\n`));
      expect(since().match(/\[ERROR\] ui: /g)).toHaveLength(1);
      expect(await locks()).toEqual(before);

      await at.pad(SEFI.pin, "Unlock", "Screen locked");
      await at.gone("Screen locked");
      await at.ready();
      expect(await locks()).toEqual([...before, "auth.screen_unlocked"]);
      await idle();
      await at.shown("Screen locked");
      await expect.poll(locks).toEqual([...before, "auth.screen_unlocked", 'auth.screen_locked {"reason":"idle"}']);
      // The refusal was of the lock before: this one says nothing of it.
      expect(await lock.getByRole("alert").count()).toBe(0);
    });
  }, paced(180000));
});

describe("at a start", () => {
  test("a start on the full disk says the disk has no space left and what to do; with space back the next start opens the lane", async ({ skip }) => {
    if (whyNot) skip(whyNot);
    const small = await seededSmallDisk();
    const browser = await launchChromium();
    try {
      const status = (host: RunningHost) => host.call<{ dbError: string | null }>("/api/hal/lane_status");
      small.disk.fill();
      const full = await startHost({ home: small.home, within: small.disk.within });
      const said =
        `the disk that holds ${full.dataDir} has no space left, so lane.db cannot be opened for writing (disk I/O error). ` +
        "Free some space on that disk (df -h shows how much each disk has left), then start the lane again";
      try {
        expect((await status(full)).dbError).toBe(said);
        const page = await (await browser.newContext({ viewport: { width: 1366, height: 768 } })).newPage();
        await page.goto(`${full.base}/?token=${full.token}`, { timeout: paced(120000) });
        await expect.poll(() => page.getByRole("heading", { name: "The till could not start" }).count(), { timeout: paced(60000) }).toBe(1);
        expect(await textNow(page.locator(".boot-error p").first())).toBe(`The till database could not be opened: ${said}`);
        await page.screenshot({ path: `${shots}full-disk-start-1366.png` });
        await page.close();
      } finally {
        await full.stop();
        small.disk.free();
      }
      const again = await startHost({ home: small.home, within: small.disk.within });
      try {
        expect((await status(again)).dbError).toBeNull();
      } finally {
        await again.stop();
      }
    } finally {
      await browser.close();
      await small.close();
    }
  }, paced(180000));
});

describe("at an X report", () => {
  test("an X report refused by the full disk is not shown, says nothing changed and logs one line; with space back it is made once", async ({ skip }) => {
    await inChromium(skip, async (small, browser) => {
      const reports = async () => (await query<{ n: number }>(small.host, "SELECT COUNT(*) AS n FROM shift_report WHERE kind = 'X'"))[0]!.n;
      const { page, lane } = await signedIn(browser, small.host, SEFI);
      await selling(page);
      await page.keyboard.press("F10");
      const menu = lane.dialog("Shift menu");
      const xReport = menu.getByRole("button", { name: /^X report/ });
      const before = await reports();
      const since = small.mark();
      await small.full(async () => {
        await xReport.click();
        await expect
          .poll(() => menu.getByRole("alert").allTextContents(), { timeout: paced(15000) })
          .toEqual([`The X report was not made: ${FULL}. Nothing changed: press X report to try again.`]);
        await page.screenshot({ path: `${shots}full-disk-x-report-1366.png` });
      });
      await expect.poll(since).toMatch(new RegExp(`\\[ERROR\\] ui: X report 1 of shift \\S+ was not saved: ${FULL}\\n`));
      // Its one line: nothing of the refusal went unhandled.
      expect(since().match(/\[ERROR\] ui: /g)).toHaveLength(1);
      expect(await reports()).toBe(before);
      await xReport.click();
      await expect.poll(() => menu.getByText("Expected in drawer").count()).toBe(1);
      expect([await reports(), await menu.getByRole("alert").count()]).toEqual([before + 1, 0]);
    });
  }, paced(180000));
});

describe("in the refund service", () => {
  test("a card terminal's answer after its time-out on a full disk is kept and logged with its reference and amount, and recorded once space returns, which a supervisor's step then says", async ({
    skip,
  }) => {
    if (whyNot) skip(whyNot);
    const small = await laneOnSmallDisk();
    try {
      const lane = await composeLane(small.host);
      const till = await lane.openTill();
      const cashier = makeActor("emp-sefi", {});
      const approval = { cashier, cashierName: "Sefi", approver: makeActor("emp-sup", { refund: null }), tillSessionId: till };
      const cart = lane.newCart();
      cart.addFromIntent(scanOf("butter"), cashier);
      const tender = lane.newTender(cart);
      expect(await tender.payElectronic("card")).toMatchObject({ ok: true });
      const sold = await completeSale(cart, tender, lane.deps, lane.context(cart), { openDrawer: false });

      // A terminal that pays back only when the test says, after the lane has stopped waiting.
      let answer: () => void = () => undefined;
      const terminal = new (class extends DemoCardTerminal {
        override async refund(request: AdapterRefundRequest): Promise<RefundOutcome> {
          await new Promise<void>((go) => (answer = go));
          return super.refund(request);
        }
      })();
      const timers = laneTimers(lane.clock);
      const refunds = new RefundService({
        ...lane.refundDeps,
        after: timers.after,
        adapterFor: (kind) => (kind === "card" ? terminal : lane.adapterFor(kind)),
        // The lane's own log, through the host.
        log: (level, message) => void small.host.call("/api/hal/log_line", { level, message }),
      });
      const line = sold.records.lines[0]!;
      const request = { saleId: sold.records.sale.id, lines: [{ lineId: line.id, qtyMilli: 1000 }], restockingPct: 0, adjustment: 0, adjustmentReason: "", payout: "original" as const, reason: "Wrong item", restock: true };
      const asking = refunds.execute(request, approval);
      await expect.poll(timers.waiting).toBe(1);
      timers.pass(lane.cfg.payments.cardTimeoutSeconds * 1000);
      expect(await asking).toEqual({ ok: false, reason: "refund_unsettled", detail: timedOutDetail("card") });

      const since = small.mark();
      let requestId = "";
      await small.full(async () => {
        answer();
        const kept = /\[ERROR\] ui: refund \S+: the Card terminal's late answer refunded \(ref (RF\S+)\) for GHS (\d+\.\d\d) on request (\S+) was not recorded: database or disk is full\n/;
        await expect.poll(since, { timeout: paced(15000) }).toMatch(kept);
        const [, ref, amount, id] = kept.exec(since())!;
        requestId = id!;
        expect(Math.round(Number(amount) * 100)).toBe(sold.records.sale.total);
        // Still full: the sale reads with the answer as the terminal gave it, to be recorded with the return.
        const held = refunds.settlement((await refunds.load(request.saleId))!, [])!;
        expect(held).toMatchObject({ next: null, wentBack: [{ providerRef: ref, recordWith: requestId }], modes: ["as_asked"] });
      });

      // A supervisor's step from a card read before the answer came: the kept answer is recorded, and said, first.
      expect(await refunds.settle(requestId, "paid_back", approval)).toEqual({ ok: true, settled: "answer_recorded", requestIds: [requestId] });
      await expect.poll(since).toMatch(new RegExp(`\\[INFO\\] ui: refund \\S+: the Card terminal's late answer refunded \\(ref RF\\S+\\) for GHS [\\d.]+ on request ${requestId}, not recorded before, is recorded now\\n`));
      expect(await refunds.finish(refunds.settlement((await refunds.load(request.saleId))!, [])!.refundId, "as_asked", approval)).toMatchObject({ ok: true, settled: "paid_back" });
      expect(await query(small.host, "SELECT outcome FROM refund_request WHERE id = ?", [requestId])).toEqual([{ outcome: "refunded" }]);
      expect(await query(small.host, "SELECT COUNT(*) AS n FROM sale WHERE original_sale_id = ?", [request.saleId])).toEqual([{ n: 1 }]);
    } finally {
      await small.stop();
    }
  }, paced(180000));
});

describe("in the window", () => {
  test("Log out, a lock, Switch cashier, a sign-in, a Z close and a card refund's answer on a full disk show the same texts as in Chromium, and each is done once space returns", async ({ skip }) => {
    if (whyNot) skip(whyNot);
    const small = await seededSmallDisk();
    const dir = mkdtempSync(join(tmpdir(), "pos-window-full-disk-"));
    const script = join(dir, "page.js");
    writeFileSync(script, await pageBundle("e2e/support/fullDiskInWindow.ts"));
    const screen = await startScreenWindow({ width: 1366, height: 768, args: ["--devtools"], env: { POS_DEV_PAGE_SCRIPT: script }, home: small.home, within: small.disk.within });
    /** What the walk said at a step, from whichever log took its line. */
    const said = async (step: string) => {
      const pattern = new RegExp(`\\] ui: test: ${step}(?:: (.*))?\\n`);
      await expect.poll(small.logs, { timeout: paced(120000), interval: 250 }).toMatch(pattern);
      return small.logs().match(pattern)![1] ?? "";
    };
    // The walk's keys go to the window under the pointer.
    const goOn = () => screen.x("mousemove", "683", "20", "key", "Pause");
    /** At the walk's step `at`, the disk filled for its next press: what the screen said then, pictured; the space back for the press after it. */
    const onFullDisk = async (at: string, refused: string, shot: string) => {
      await said(`ready ${at}`);
      small.disk.fill();
      goOn();
      const text = await said(`ready ${refused}`);
      screen.shot(shot);
      small.disk.free();
      goOn();
      return text;
    };
    try {
      expect(await onFullDisk("to log out at the open shift on a full disk", "open-shift log-out refused", "window-full-disk-log-out-open-shift-1366.png")).toBe(notDoneTexts.logOut(FULL, "Sefi"));
      expect(await onFullDisk("to log out in the shift menu on a full disk", "shift-menu log-out refused", "window-full-disk-log-out-shift-menu-1366.png")).toBe(notDoneTexts.logOut(FULL, "Sefi"));
      expect(await onFullDisk("to lock on a full disk", "lock refused", "window-full-disk-lock-1366.png")).toBe(notDoneTexts.lock(FULL));
      expect(await onFullDisk("to switch on a full disk", "switch refused", "window-full-disk-switch-cashier-1366.png")).toBe(notDoneTexts.switchCashier(FULL, "Sefi"));
      expect(await onFullDisk("to sign in on a full disk", "sign-in refused", "window-full-disk-sign-in-1366.png")).toBe(notDoneTexts.signIn(FULL, "pin"));
      expect(await onFullDisk("to close on a full disk", "z refused", "window-full-disk-z-1366.png")).toBe(
        `The drawer is short by GH₵320.00. Recount, or a supervisor signs it off. | ${closeNotDoneText(FULL, true, "Approve and close")}`,
      );
      expect(await said("z closed")).toMatch(/^Z report No\. 00001 · /);

      const refused = await onFullDisk("to answer on a full disk", "refund refused", "window-full-disk-refund-1366.png");
      expect(refused).toContain(`${paidUnrecordedDetail("card")} | Refund not settled`);
      expect(refused).toContain("The terminal answered that it paid this refund back, but the lane could not record its answer or the return.");
      expect(refused).toMatch(/Terminal's answerpaid back \(ref RF\w+\), which the lane could not record yet/);
      expect(refused).not.toContain("may still be answering");
      expect(await said("refund done")).toMatch(/^Refund L01-\d{8}-R\d{6} done: GH₵[\d.]+ paid back\./);
      expect(small.logs().match(new RegExp(`\\[ERROR\\] ui: the log-out of Sefi \\(emp-sefi\\) was not saved: ${FULL}\\n`, "g"))).toHaveLength(2);
      expect(small.logs()).toMatch(new RegExp(`\\[ERROR\\] ui: the manual lock of the till of Sefi \\(emp-sefi\\) was not saved: ${FULL}\\n`));
      expect(small.logs()).toMatch(new RegExp(`\\[ERROR\\] ui: the switch of cashier from Sefi \\(emp-sefi\\) was not saved: ${FULL}\\n`));
      expect(small.logs()).toMatch(new RegExp(`\\[ERROR\\] ui: the sign-in of employee 101 was not saved: ${FULL}\\n`));
      expect(small.logs()).toMatch(new RegExp(`\\[ERROR\\] ui: the Z close of shift \\S+ \\(Z 1\\) was not saved: ${FULL}\\n`));
      expect(small.logs()).toMatch(new RegExp(`\\[ERROR\\] ui: refund \\S+: the Card terminal's answer refunded \\(ref RF\\w+\\) for GHS [\\d.]+ on request \\S+ was not recorded: ${FULL}\\n`));
      expect(small.logs()).not.toMatch(/\] ui: test: [^\n]*failed|\[ERROR\] ui: test: /);
    } finally {
      await screen.stop();
      await small.close();
      rmSync(dir, { recursive: true, force: true });
    }
  }, paced(300000));
});
