// What the lane says in Chromium through the product's own boot, worked from the keyboard: the
// approval field says to type code:PIN and a badge read into it says whose it is, an empty scale asks for the item, Enter takes a lookup's
// only match, Escape leaves the shift menu, a cash drop says it was recorded, the printer chip
// and the log agree with the sale's print, and a full disk stops card and cash sales with one
// plain sentence, kept in a log even where the lane's own cannot be written, and keeps their
// payments.
import { existsSync, mkdirSync, readFileSync, renameSync, rmdirSync } from "node:fs";
import { join } from "node:path";
import type { Browser, Page, Route } from "playwright-core";
import { afterAll, beforeAll, beforeEach, describe, expect, test } from "vitest";
import { demoEan13 } from "../src/core/seed/seedLaneDatabase";
import { startHost, type RunningHost } from "./host";
import { launchChromium } from "./support/browser";
import { FakePrinter } from "./support/fakePrinter";
import { lanePage } from "./support/lanePage";
import { readerScan } from "./support/readerKeys";
import { showPageOnFailure } from "./support/showPageOnFailure";
import { textNow } from "./support/textNow";
import { paced } from "./support/pace";

const CASHIER_BADGE = "04C7E1F9";
const OTHER_CASHIER_BADGE = "0492B6DA";
const SUPERVISOR_BADGE = "04E83F51";
const NOT_FINISHED = "Could not finish the sale: database or disk is full. Press Pay to try again.";

let host: RunningHost;
let browser: Browser;
let page: Page;
let printer: FakePrinter;
let lane: ReturnType<typeof lanePage>;
const shots = new URL("../../build/screenshots/", import.meta.url).pathname;

beforeAll(async () => {
  host = await startHost();
  printer = await FakePrinter.start();
  browser = await launchChromium();
  page = await (await browser.newContext({ viewport: { width: 1366, height: 768 } })).newPage();
  lane = lanePage(page);
});
// Each test starts from a lane page just loaded, the cashier signed in by badge and the till open.
beforeEach(async () => {
  await page.goto(`${host.base}/?token=${host.token}`);
  // The first test opens the till; later ones find it open, and maybe a sale an earlier one left.
  await lane.signInToOpenTill(CASHIER_BADGE);
});
afterAll(async () => {
  await browser?.close();
  await printer?.stop();
  await host?.stop();
});

showPageOnFailure(() => page, () => readFileSync(host.logFile, "utf8").split("\n"));

const toast = () => textNow(page.locator(".toast"));
const doneBadges = () => lane.dialog("Sale complete").locator(".badge").allTextContents();

describe("what to type", () => {
  test("the approval of a void asks for code:PIN or a badge; a bare PIN is refused in those words, code:PIN approves", async () => {
    await lane.burst(demoEan13(0));
    await expect.poll(lane.rows).toBe(1);
    await page.keyboard.press("F3");
    await lane.shown("Supervisor approval");
    const approval = lane.dialog("Supervisor approval");
    expect(await approval.textContent()).toContain("Tap a supervisor badge or type code:PIN.");
    const field = approval.getByLabel("Supervisor code:PIN or badge");
    await expect.poll(() => field.evaluate((el) => el === document.activeElement)).toBe(true);
    await page.screenshot({ path: `${shots}approval-code-pin-1366.png` });
    // A person's typing, key by key: keys as fast as a reader's would be read as one.
    await page.keyboard.type("9175", { delay: 120 });
    await page.keyboard.press("Enter");
    await expect.poll(() => textNow(approval.getByRole("alert"))).toBe("Supervisor code:PIN or badge not recognised");
    await page.keyboard.type("900:9175", { delay: 120 });
    await page.keyboard.press("Enter");
    await lane.gone("Supervisor approval");
    await expect.poll(() => page.locator(".ledger-row.voided").count()).toBe(1);
  });

  test("a badge on the void's approval signs nothing off: a cashier's is told, a supervisor's fills the field and says whose; Enter then approves", async () => {
    const voided = () => page.locator(".ledger-row.voided").count();
    const rows = await lane.rows();
    await lane.burst(demoEan13(0));
    await expect.poll(lane.rows).toBe(rows + 1);
    const before = await voided();
    await page.keyboard.press("F3");
    await lane.shown("Supervisor approval");
    const approval = lane.dialog("Supervisor approval");
    const field = approval.getByLabel("Supervisor code:PIN or badge");
    await expect.poll(() => field.evaluate((el) => el === document.activeElement)).toBe(true);
    await readerScan(page, OTHER_CASHIER_BADGE);
    // Told beside the field, where the refusal of the last attempt was.
    await expect.poll(() => textNow(approval.getByRole("alert"))).toBe("A cashier's badge was read (Orvi): a cashier cannot approve this.");
    expect(await field.inputValue()).toBe("");
    await readerScan(page, SUPERVISOR_BADGE);
    await expect.poll(() => textNow(approval.locator(".badge-holder"))).toBe("Badge of Naru (supervisor)");
    expect(await approval.getByRole("alert").count()).toBe(0);
    expect(await field.inputValue()).toBe(SUPERVISOR_BADGE);
    expect(await toast()).toBe("A badge was read into Supervisor approval: press Approve.");
    expect(await voided()).toBe(before);
    await page.screenshot({ path: `${shots}approval-badge-read-1366.png` });
    await page.keyboard.press("Enter");
    await lane.gone("Supervisor approval");
    await expect.poll(voided).toBe(before + 1);
  });

  test("Enter in the lookup's search takes its only match, and takes nothing while several match", async () => {
    const before = await lane.rows();
    await page.keyboard.press("F1");
    await lane.shown("Find an item");
    const search = page.getByLabel("Search items");
    await expect.poll(() => search.evaluate((el) => el === document.activeElement)).toBe(true);
    await page.keyboard.type("e");
    await expect.poll(() => lane.dialog("Find an item").locator(".lookup-grid button").count()).toBeGreaterThan(1);
    await page.keyboard.press("Enter");
    expect(await lane.dialog("Find an item").count()).toBe(1);
    await search.fill("");
    await page.keyboard.type("Jasmine", { delay: 120 });
    await expect.poll(() => lane.dialog("Find an item").locator(".lookup-grid button").count()).toBe(1);
    await page.keyboard.press("Enter");
    await lane.gone("Find an item");
    await expect.poll(lane.rows).toBe(before + 1);
    expect(await page.locator(".ledger-row .name").last().textContent()).toBe("Jasmine Rice 5kg");
  });

  test("a weighing with nothing on the scale says to put the item on it", async () => {
    await page.keyboard.type("4664", { delay: 70 });
    await page.keyboard.press("Enter");
    await lane.shown("Weigh item");
    const weigh = lane.dialog("Weigh item");
    await expect.poll(() => textNow(weigh.getByRole("alert")), { timeout: 30000 }).toBe("Nothing on the scale. Put the item on the scale and press Retry.");
    expect(await weigh.locator(".due").textContent()).toBe("0.000 kg");
    await page.screenshot({ path: `${shots}weigh-empty-scale-1366.png` });
    await weigh.getByRole("button", { name: "Cancel" }).click();
    await lane.gone("Weigh item");
  });
});

describe("the shift menu", () => {
  test("Escape leaves the menu, and from a cash movement goes back to the menu", async () => {
    await page.keyboard.press("F10");
    await lane.shown("Shift menu");
    await page.keyboard.press("Escape");
    await lane.gone("Shift menu");

    await page.keyboard.press("F10");
    await lane.button(/^Cash drop/).click();
    await expect.poll(() => page.getByLabel("Amount (GH₵)").count()).toBe(1);
    await page.keyboard.press("Escape");
    await expect.poll(() => lane.dialog("Shift menu").getByRole("heading", { name: "Shift", exact: true }).count()).toBe(1);
    await page.keyboard.press("Escape");
    await lane.gone("Shift menu");
    // The lane's own keys work again: the menu let the keyboard go.
    await page.keyboard.type("7");
    await expect.poll(() => textNow(page.locator(".entry-text"))).toBe("7");
  });

  test("a recorded cash drop says so in the menu; an amount of three decimals is refused, saying what the field takes", async () => {
    await page.keyboard.press("F10");
    await lane.button(/^Cash drop/).click();
    const menu = lane.dialog("Shift menu");
    await page.getByLabel("Amount (GH₵)").fill("50.005");
    await lane.button("Record").click();
    await expect.poll(() => textNow(menu.getByRole("alert"))).toBe("Enter an amount up to GH₵1,000,000.00 with at most two decimals.");
    await page.getByLabel("Amount (GH₵)").fill("50");
    await lane.button("Record").click();
    await expect.poll(() => textNow(menu.getByRole("status"))).toBe("Cash drop of GH₵50.00 recorded.");
    await page.screenshot({ path: `${shots}shift-menu-drop-recorded-1366.png` });
    // The note is of that drop only: the next view change takes it away.
    await lane.button(/^Paid in/).click();
    await lane.button("Back").click();
    expect(await menu.getByRole("status").count()).toBe(0);
  });
});

describe("a full disk", () => {
  const refuse = (marker: string) => (route: Route) =>
    route.request().postData()?.includes(marker)
      ? route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify({ ok: false, error: "database or disk is full" }) })
      : route.continue();
  const payments = (saleId: string) =>
    host.call<Array<{ tender: string; status: string }>>("/api/db/query", { sql: "SELECT tender, status FROM payment WHERE sale_id = ? ORDER BY seq", params: [saleId] });
  const journal = (saleId: string) =>
    host.call<Array<{ status: string }>>("/api/db/query", { sql: "SELECT status FROM payment_journal WHERE sale_id = ?", params: [saleId] });
  const lastSale = async () =>
    (await host.call<Array<{ id: string; receipt_no: string }>>("/api/db/query", { sql: "SELECT id, receipt_no FROM sale ORDER BY completed_at DESC, receipt_no DESC LIMIT 1", params: [] }))[0]!;

  async function pay(how: "cash" | "card") {
    await page.keyboard.press("F9");
    await lane.shown("Take payment");
    if (how === "card") await lane.dialog("Take payment").getByRole("button", { name: "Card insert · tap · swipe" }).click();
    else await page.keyboard.press("Enter");
  }

  const SALE_NOT_SAVED = /\[ERROR\] ui: sale L01-\d{8}-\d{6} was not saved: database or disk is full\n/;
  const PAYMENT_NOT_SAVED = /\[ERROR\] ui: the record of payment \S+ \(\w+\) was not saved: database or disk is full\n/;
  const NUMBER_NOT_SAVED = /\[ERROR\] ui: the next receipt number was not saved: database or disk is full\n/;
  /** The lane's own log on the full disk too: a folder in its place refuses every line, as root's too. */
  const logRefused = async (body: () => Promise<void>) => {
    const aside = `${host.logFile}.aside`;
    renameSync(host.logFile, aside);
    mkdirSync(host.logFile);
    try {
      await body();
    } finally {
      rmdirSync(host.logFile);
      renameSync(aside, host.logFile);
    }
  };
  const fallbackLog = () => join(host.home, "varnetica-pos.log");
  const textOf = (file: string) => (existsSync(file) ? readFileSync(file, "utf8") : "");
  test.each([
    {
      how: "cash" as const,
      fails: "the sale's record, and the lane's log as well",
      marker: "INSERT INTO sale (",
      journalled: [] as string[],
      logged: SALE_NOT_SAVED,
      log: "fallback" as const,
    },
    {
      how: "cash" as const,
      fails: "taking the receipt number, and the lane's log as well",
      marker: "INSERT INTO local_sequence",
      journalled: [] as string[],
      logged: NUMBER_NOT_SAVED,
      log: "fallback" as const,
    },
    { how: "card" as const, fails: "the sale's record, after the card was approved", marker: "INSERT INTO sale (", journalled: ["settled"], logged: SALE_NOT_SAVED, log: "lane" as const },
    {
      how: "card" as const,
      fails: "the card payment's first record, before the terminal is asked",
      marker: "INSERT INTO payment_journal",
      journalled: ["settled"],
      logged: PAYMENT_NOT_SAVED,
      log: "lane" as const,
    },
  ])("$how, when $fails meets it: the plain sentence, said in the log too, and Pay finishes the sale with one payment", async ({ how, marker, journalled, logged, log }) => {
    const logFile = log === "lane" ? host.logFile : fallbackLog();
    const logSize = textOf(logFile).length;
    // The page's reload brings back a sale left unpaid by an earlier test: this one adds to it.
    const before = await lane.rows();
    await lane.burst(demoEan13(2));
    await expect.poll(lane.rows).toBe(before + 1);
    // The receipt number is taken by a query that writes the counter.
    await page.route("**/api/db/{batch,query}", refuse(marker));
    const failedSale = async () => {
      await pay(how);
      await expect.poll(toast, { timeout: 30000 }).toBe(NOT_FINISHED);
      // The toast goes; the log keeps what the cashier was told, in the temporary folder's log
      // where the lane's own cannot take it.
      await expect.poll(() => textOf(logFile).slice(logSize)).toMatch(logged);
    };
    await (log === "lane" ? failedSale() : logRefused(failedSale));
    await lane.shown("Take payment");
    await page.screenshot({ path: `${shots}full-disk-${how}-1366.png` });
    await page.unroute("**/api/db/{batch,query}");

    // A sale already paid is finished by Pay without asking for the money again; one the card
    // terminal never saw is paid by card again.
    if (marker !== "INSERT INTO payment_journal") await page.keyboard.press("F9");
    else await lane.dialog("Take payment").getByRole("button", { name: "Card insert · tap · swipe" }).click();
    await lane.shown("Sale complete");
    const sale = await lastSale();
    expect(await lane.dialog("Sale complete").textContent()).toContain(sale.receipt_no);
    expect(await payments(sale.id)).toEqual([{ tender: how, status: "captured" }]);
    expect((await journal(sale.id)).map((j) => j.status)).toEqual(journalled);
  }, paced(90000));
});

describe("a printer that takes the connection and never answers", () => {
  test("the sale says the printer is not responding and the chip says Down; once it answers, both say so", async () => {
    const cfg = await host.call<Record<string, any>>("/api/hal/lane_config");
    cfg.hardware.printer = { type: "tcp", host: "127.0.0.1", port: printer.port, columns: 42 };
    host.writeConfig(cfg);
    await page.reload();
    await lane.shown("Sign in", 30000);
    await lane.blur();
    await lane.burst(CASHIER_BADGE);
    await lane.ready();
    await expect.poll(() => page.getByLabel("Printer: OK").count()).toBe(1);
    const logSize = readFileSync(host.logFile, "utf8").length;
    const printerLines = () =>
      readFileSync(host.logFile, "utf8")
        .slice(logSize)
        .split("\n")
        .filter((line) => line.includes(`ui: printer at 127.0.0.1:${printer.port}:`))
        .map((line) => line.slice(20));

    printer.answers = {};
    await lane.burst(demoEan13(1));
    await page.keyboard.press("F9");
    await lane.shown("Take payment");
    await page.keyboard.press("Enter");
    await lane.shown("Sale complete");
    await expect.poll(doneBadges).toContain("Printer not responding");
    await expect.poll(() => page.getByLabel("Printer: Down").count()).toBe(1);
    await page.screenshot({ path: `${shots}printer-not-responding-1366.png` });
    // Whoever looks into the missing receipt finds it in the log.
    await expect.poll(printerLines).toEqual([`[WARN] ui: printer at 127.0.0.1:${printer.port}: a print failed: Printer not responding`]);

    printer.answers = { 1: 0x12, 2: 0x12, 4: 0x12 };
    await lane.dialog("Sale complete").getByRole("button", { name: "Reprint" }).click();
    await expect.poll(doneBadges).toContain("Receipt printed");
    await expect.poll(() => page.getByLabel("Printer: OK").count()).toBe(1);
    await expect.poll(printerLines).toEqual([
      `[WARN] ui: printer at 127.0.0.1:${printer.port}: a print failed: Printer not responding`,
      `[INFO] ui: printer at 127.0.0.1:${printer.port}: printing again`,
    ]);
  }, paced(60000));
});
