// The refund screen and the back office on the lane the product boots, in Chromium through the
// development server: a real host, database, fake printer and a loopback fake support service.
import { closeSync, ftruncateSync, openSync, readFileSync, rmSync, writeSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import ExcelJS from "exceljs";
import type { Browser, Locator, Page, Route } from "playwright-core";
import { afterAll, beforeAll, describe, expect, onTestFinished, test } from "vitest";
import { gtinCheckDigit } from "../src/core/barcode/gtin";
import { DEMO_LANE_STAYS } from "../src/boot/ports/backOfficePort";
import { demoEan13 } from "../src/core/seed/seedLaneDatabase";
import { startHost, type RunningHost } from "./host";
import { launchChromium } from "./support/browser";
import { cardsThatOverflow } from "./support/cardFit";
import { FakePrinter } from "./support/fakePrinter";
import { showPageOnFailure } from "./support/showPageOnFailure";
import { textNow } from "./support/textNow";
import { holdRequests } from "./support/heldRequests";
import { holdWriteLock } from "./support/writeLock";
import { json, startFakeSupportService, type FakeSupportService } from "./support/fakeSupportService";
import { readerScan } from "./support/readerKeys";
import { sendBurst } from "./support/wedgeBurst";

let host: RunningHost;
let browser: Browser;
let page: Page;
let printer: FakePrinter;
let support: FakeSupportService;
const shots = new URL("../../build/screenshots/", import.meta.url).pathname;
const CASHIER_BADGE = "04C7E1F9";
const OTHER_CASHIER_BADGE = "0492B6DA";
const SUPERVISOR_BADGE = "04E83F51";
const DRAWER_KICK = Buffer.from([0x1b, 0x70, 0x00]);
const RASTER = Buffer.from([0x1d, 0x76, 0x30]);

beforeAll(async () => {
  host = await startHost();
  printer = await FakePrinter.start();
  support = await startFakeSupportService();
  browser = await launchChromium();
  page = await browser.newPage({ viewport: { width: 1366, height: 768 }, acceptDownloads: true });
});
afterAll(async () => {
  await browser?.close();
  await support?.close();
  await printer?.stop();
  await host?.stop();
});

const uiLines = () =>
  readFileSync(host.logFile, "utf8")
    .split("\n")
    .filter((l) => l.includes("] ui: "));
showPageOnFailure(() => page, uiLines);
const dialog = (name: string) => page.getByRole("dialog", { name, exact: true });
const shown = (name: string, timeout = 15000) => expect.poll(() => dialog(name).count(), { timeout }).toBe(1);
const button = (name: string | RegExp) => page.getByRole("button", { name, exact: typeof name === "string" });
const printed = () => Buffer.from(printer.received).toString("latin1");
const reloads = () => uiLines().filter((l) => l.includes("catalogue reloaded")).length;
type Lock = Awaited<ReturnType<typeof holdWriteLock>>;

/**
 * Runs `act` while another process takes the database's write lock as the first batch holding
 * `marker` reaches the host or, given `after`, once the batch holding `after` has answered: the
 * batch holding `marker`, sent before that answer, waits for the lock.
 */
async function lockedFrom(marker: string, act: () => Promise<void>, after?: string) {
  let lock: Promise<Lock> | undefined;
  let lockTaken = () => {};
  const taken = new Promise<void>((r) => (lockTaken = r));
  // One holder however many batches arrive together: a second would wait on the first for ever.
  const take = () => (lock ??= holdWriteLock(join(host.dataDir, "lane.db")).finally(lockTaken));
  await page.route("**/api/db/batch", async (route) => {
    const body = route.request().postData() ?? "";
    if (after !== undefined && !lock && body.includes(after)) {
      const response = await route.fetch();
      await take();
      return route.fulfill({ response });
    }
    // The batch the lock must refuse goes on only once the lock is held.
    if (body.includes(marker)) await (after === undefined ? take() : taken);
    await route.continue();
  });
  try {
    await act();
  } finally {
    await page.unroute("**/api/db/batch");
    await (await lock)?.release();
  }
  expect(lock).toBeDefined();
}
/** Holds the page's reads (or, given "batch", its writes) whose SQL holds `sql` until released, as on a slow lane. */
async function holdRead(sql: string, api: "query" | "batch" = "query") {
  const hold = await holdRequests(page, `/api/db/${api}`, sql);
  return { asked: hold.reached, release: () => void hold.release() };
}

const query = <T,>(sql: string, params: unknown[] = []) => host.call<T[]>("/api/db/query", { sql, params });
const auditMark = async () => (await query<{ seq: number }>("SELECT COALESCE(MAX(seq), 0) AS seq FROM audit_log"))[0]!.seq;
/** The stock and product entries of the audit log after `mark`: action and detail. */
const changesSince = async (mark: number) =>
  (
    await query<{ action: string; detail_json: string | null }>(
      "SELECT action, detail_json FROM audit_log WHERE seq > ? AND (action LIKE 'stock.%' OR action LIKE 'product.%') ORDER BY seq",
      [mark],
    )
  ).map((r) => [r.action, r.detail_json === null ? null : JSON.parse(r.detail_json)]);

/** The sale screen with nothing over it: the refund's screen stands over a sale screen that still says it is ready. */
const ready = () =>
  expect
    .poll(async () => (await page.getByText("Ready for the next customer").count()) === 1 && (await page.getByRole("region", { name: "Refund" }).count()) === 0, { timeout: 15000 })
    .toBe(true);

/** A second press sooner than this after the first one's answer is that press repeated. */
const SEEN_AFTER_MS = 1000;
/**
 * Enter on the focused button, and Enter again the moment `answer` shows in a status line: how
 * long after it showed, in the page's own time, the second Enter went down. The answer shows
 * before the write has read back what it wrote, so the gap is never shorter than the back office's.
 */
async function enterAgainOnAnswer(answer: string): Promise<number> {
  await page.evaluate((text) => {
    const w = window as unknown as { answerShownAt?: number; secondEnterAt?: number };
    delete w.answerShownAt;
    delete w.secondEnterAt;
    const shown = () => [...document.querySelectorAll('[role="status"]')].some((s) => s.textContent === text);
    const watch = new MutationObserver(() => {
      if (!shown()) return;
      w.answerShownAt = performance.now();
      watch.disconnect();
    });
    watch.observe(document.body, { subtree: true, childList: true, characterData: true });
    let enters = 0;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Enter" || e.repeat || ++enters < 2) return;
      w.secondEnterAt = performance.now();
      removeEventListener("keydown", onKey, true);
    };
    addEventListener("keydown", onKey, true);
  }, answer);
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => (window as unknown as { answerShownAt?: number }).answerShownAt !== undefined, null, { polling: "raf" });
  await page.keyboard.press("Enter");
  return page.evaluate(() => {
    const w = window as unknown as { answerShownAt: number; secondEnterAt: number };
    return w.secondEnterAt - w.answerShownAt;
  });
}
/** A round whose second Enter came a second or more after the answer (a busy machine) is a press the person could have meant: not judged. */
const judged = (ctx: { skip(note: string): void }, gap: number) => {
  if (gap >= SEEN_AFTER_MS) ctx.skip(`the second Enter went down ${Math.round(gap)} ms after the answer showed`);
};

async function pad(digits: string, enter: string) {
  for (const d of digits) await button(d).first().click();
  await button(enter).click();
}
async function scan(code: string) {
  await page.evaluate(sendBurst, code);
}
/** Takes exact cash for the sale on screen and returns its receipt number. */
async function payCash(): Promise<string> {
  await page.keyboard.press("F9");
  await shown("Take payment");
  await page.keyboard.press("Enter");
  await shown("Sale complete");
  const receiptNo = /Receipt (L01-\d{8}-\d{6})/.exec((await dialog("Sale complete").textContent()) ?? "")![1]!;
  await page.keyboard.press("Enter");
  await ready();
  return receiptNo;
}
async function cashSale(...codes: string[]): Promise<string> {
  for (const [i, code] of codes.entries()) {
    await scan(code);
    await expect.poll(() => page.locator(".ledger-row").count()).toBe(i + 1);
  }
  return payCash();
}
async function menu(tile: RegExp) {
  await page.keyboard.press("F10");
  await shown("Shift menu");
  await dialog("Shift menu").getByRole("button", { name: tile }).click();
}
async function backOffice(credential: string) {
  await menu(/^Back office/);
  await shown("Back office sign-in");
  await page.getByLabel("Employee code:PIN, or tap badge").fill(credential);
  await page.keyboard.press("Enter");
}
/** The admin in the back office with the one product that the search for `name` finds open in the editor. */
async function productOpened(name: string) {
  await backOffice("999:7294");
  await shown("Back office");
  await page.getByLabel("Search products").fill(name);
  const rows = page.getByRole("table", { name: "Products" }).getByRole("row");
  await expect.poll(() => rows.count()).toBe(2);
  await rows.nth(1).click();
  return { rows, editor: page.getByRole("region", { name: "Product editor" }) };
}
const sections = () => page.getByRole("navigation", { name: "Back office sections" }).getByRole("button").allTextContents();
const section = (name: string) => page.getByRole("navigation", { name: "Back office sections" }).getByRole("button", { name, exact: true }).click();
const overflow = () => page.evaluate(cardsThatOverflow);
/** The import card's summary or, while it has none, what the card says instead: a failed read shows in the poll's message. */
const previewOf = async (card: Locator) => (await textNow(card.getByRole("group", { name: "Summary" }))) ?? (await textNow(card.getByRole("alert")));

/** The placeholder's width in the field's own font against the room inside the field. */
const placeholderFits = (selector: string) =>
  page.locator(selector).evaluate((input: HTMLInputElement) => {
    const style = getComputedStyle(input);
    const context = document.createElement("canvas").getContext("2d")!;
    context.font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
    const room = input.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
    return context.measureText(input.placeholder).width <= room;
  });

/** A file button's label drawn as an enabled button is, not in the muted grey of a field label. */
const fileButtonLook = (text: string) =>
  page.locator("label.file-button", { hasText: text }).evaluate((label) => {
    const style = getComputedStyle(label);
    return { color: style.color, opacity: style.opacity };
  });
const ENABLED = { color: "rgb(255, 255, 255)", opacity: "1" };

describe("workspaces over the lane", () => {
  test("the lane boots with a printer and the support service, and the demo cashier opens the till", async () => {
    await page.goto(`${host.base}/?token=${host.token}`);
    await shown("Sign in", 30000);
    const cfg = await host.call<Record<string, any>>("/api/hal/lane_config");
    cfg.hardware.printer = { type: "tcp", host: "127.0.0.1", port: printer.port, columns: 42 };
    cfg.controlCentre = { url: support.base, share: true };
    host.writeConfig(cfg);
    await page.reload();
    await shown("Sign in", 30000);
    await pad("101", "Next");
    await pad("7639", "Sign in");
    const open = button(/^Open shift with /);
    await expect.poll(() => open.count(), { timeout: 15000 }).toBe(1);
    await open.click();
    await ready();
    await expect.poll(() => page.getByLabel("Printer: OK").count(), { timeout: 10000 }).toBe(1);
  });

  test("refund: two of three items back with a 10 % fee, a supervisor approves, the receipt and the drawer follow", async () => {
    const receiptNo = await cashSale(demoEan13(0), demoEan13(0), demoEan13(1));
    await menu(/^Refund/);
    const screen = page.getByRole("region", { name: "Refund" });
    await screen.getByLabel("Receipt number (type or scan the receipt barcode)").fill(receiptNo.toLowerCase());
    await page.keyboard.press("Enter");
    const ticks = screen.getByRole("checkbox", { name: /^Return / });
    await expect.poll(() => ticks.count()).toBe(3);
    await ticks.nth(0).check();
    await ticks.nth(2).check();
    await screen.getByRole("button", { name: "10%" }).click();
    await screen.getByRole("button", { name: "Wrong item" }).click();
    await expect.poll(() => screen.getByText(/^Restocking fee 10%$/).count()).toBe(1);
    const action = screen.getByRole("button", { name: /^Refund GH₵/ });
    const amount = (await action.textContent())!.replace("Refund ", "");

    // The cashier's own PIN carries no refund right.
    await screen.getByLabel("Supervisor code:PIN or badge").fill("101:7639");
    await action.click();
    await expect.poll(() => textNow(screen.getByRole("alert"))).toBe("A supervisor with refund rights must approve.");
    await expect.poll(() => screen.getByLabel("Supervisor code:PIN or badge").inputValue()).toBe("");

    printer.received.length = 0;
    await screen.getByLabel("Supervisor code:PIN or badge").fill("900:9175");
    await page.screenshot({ path: `${shots}refund-1366.png` });
    await action.click();
    const done = screen.getByRole("status");
    await expect.poll(() => textNow(done), { timeout: 15000 }).toMatch(
      new RegExp(`^Refund L01-\\d{8}-R?\\d{6} done: ${amount.replace(".", "\\.")} paid back — hand ${amount.replace(".", "\\.")} cash to the customer\\. Receipt printed\\.`),
    );
    await expect.poll(printed, { timeout: 10000 }).toContain("Restocking fee kept");
    await expect.poll(() => Buffer.from(printer.received).indexOf(DRAWER_KICK) > printed().indexOf("Restocking fee kept")).toBe(true);
    // Listed again for the day, partly refunded: an amount in the Refunded column, not "all".
    const row = screen.getByRole("row", { name: new RegExp(receiptNo) });
    await expect.poll(() => textNow(row.locator("td").nth(4))).toMatch(/^GH₵\d+\.\d{2}$/);
    await page.screenshot({ path: `${shots}refund-done-1366.png` });
    await screen.getByRole("button", { name: "Close" }).click();
    await ready();
  });

  test("refund: a batch the database refuses shows its reason and is logged; the ticks stay, and approving again goes through", async () => {
    const receiptNo = await cashSale(demoEan13(2));
    await menu(/^Refund/);
    const screen = page.getByRole("region", { name: "Refund" });
    await screen.getByLabel("Receipt number (type or scan the receipt barcode)").fill(receiptNo);
    await page.keyboard.press("Enter");
    const tick = screen.getByRole("checkbox", { name: /^Return / });
    await expect.poll(() => tick.count()).toBe(1);
    await tick.check();
    await screen.getByRole("button", { name: "Wrong item" }).click();
    const action = screen.getByRole("button", { name: /^Refund GH₵/ });
    const label = await action.textContent();
    const credential = screen.getByLabel("Supervisor code:PIN or badge");

    await lockedFrom("refund.completed", async () => {
      await credential.fill("900:9175");
      await action.click();
      await expect
        .poll(() => textNow(screen.getByRole("alert")), { timeout: 15000 })
        .toBe("Could not finish the refund: database is locked. The supervisor can approve it again to retry.");
    });
    await page.screenshot({ path: `${shots}refund-failed-1366.png` });
    expect(await tick.isChecked()).toBe(true);
    expect(await action.textContent()).toBe(label);
    expect(await credential.inputValue()).toBe("");
    expect(uiLines().filter((l) => /\[ERROR\] ui: refund: sale \S+ could not be refunded: database is locked$/.test(l))).toHaveLength(1);

    await credential.fill("900:9175");
    await action.click();
    await expect.poll(() => textNow(screen.getByRole("status")), { timeout: 15000 }).toMatch(/^Refund L01-\d{8}-R\d{6} done: /);
    await screen.getByRole("button", { name: "Close" }).click();
    await ready();
  });

  test("refund: the business date reads day first and lists the day's receipts; a date that does not read says how to type it", async () => {
    await menu(/^Refund/);
    const screen = page.getByRole("region", { name: "Refund" });
    const field = screen.getByLabel("Or business date");
    const today = new Intl.DateTimeFormat("en-GB", { timeZone: "Africa/Accra", day: "2-digit", month: "2-digit", year: "numeric" }).format(Date.now());
    expect(await field.inputValue()).toBe(today);
    const rows = screen.getByRole("table", { name: "Receipts" }).locator("tbody tr");
    await expect.poll(() => rows.count()).toBe(2);
    // Month first, as the engine's own date field wrote it: no such day.
    await field.fill("12/31/2026");
    await screen.getByRole("button", { name: "Show this date" }).click();
    await expect.poll(() => textNow(screen.getByRole("alert"))).toBe("Enter the date as DD/MM/YYYY");
    expect(await rows.count()).toBe(0);
    await field.fill("01/01/2026");
    await field.press("Enter");
    await expect.poll(() => textNow(screen.getByRole("alert"))).toBe("No receipts found.");
    await field.fill(today.replaceAll("/", ""));
    await screen.getByRole("button", { name: "Show this date" }).click();
    await expect.poll(() => rows.count()).toBe(2);
    expect(await field.inputValue()).toBe(today);
    expect(await screen.getByRole("alert").count()).toBe(0);
    await page.screenshot({ path: `${shots}refund-date-1366.png` });
    await screen.getByRole("button", { name: "Close" }).click();
    await ready();
  });

  test("refund: a reader's burst is typed into no field: the receipt's barcode opens it, badges that may not approve are told, a supervisor's fills the approval; a scan while refunding is answered", async () => {
    const receiptNo = await cashSale(demoEan13(2));
    await menu(/^Refund/);
    const screen = page.getByRole("region", { name: "Refund" });
    const notice = () => textNow(screen.locator(".notice-amber"));
    const returns = () => host.call<Array<{ n: number }>>("/api/db/query", { sql: "SELECT COUNT(*) AS n FROM sale WHERE kind = 'return'", params: [] });
    const before = await returns();
    // The receipt's barcode, read with the focus off the number field, finds the receipt.
    await screen.getByLabel("Or business date").focus();
    await readerScan(page, receiptNo);
    const tick = screen.getByRole("checkbox", { name: /^Return / });
    await expect.poll(() => tick.count()).toBe(1);
    await tick.check();
    await screen.getByRole("button", { name: "Wrong item" }).click();
    const deduction = screen.getByLabel("Other deduction (GH₵)");
    const credential = screen.getByLabel("Supervisor code:PIN or badge");
    // A code:PIN nobody holds is refused; each burst after it is the one answer beside the field.
    const refusal = screen.locator(".refund-commit").getByRole("alert");
    await credential.fill("555:0000");
    await credential.press("Enter");
    await expect.poll(() => textNow(refusal)).toBe("Supervisor code:PIN or badge not recognised.");
    await deduction.click();
    for (const [code, said] of [
      [CASHIER_BADGE, "Your own badge was read: you cannot approve your own request."],
      [receiptNo, "A scan was read: nothing was entered. To refund another receipt, press Other receipt, then scan it."],
      [CASHIER_BADGE, "Your own badge was read: you cannot approve your own request."],
      [OTHER_CASHIER_BADGE, "A cashier's badge was read (Orvi): a cashier cannot approve this."],
      [SUPERVISOR_BADGE, "A badge was read into Supervisor approval: check the refund, then press Refund."],
    ] as const) {
      await readerScan(page, code);
      await expect.poll(notice).toBe(said);
      expect(await refusal.count()).toBe(0);
      expect(await deduction.inputValue()).toBe("");
    }
    expect(await credential.inputValue()).toBe(SUPERVISOR_BADGE);
    expect(await textNow(screen.locator(".badge-holder"))).toBe("Badge of Naru (supervisor)");
    expect(await returns()).toEqual(before);
    await page.screenshot({ path: `${shots}refund-badge-read-1366.png` });
    // A person's typing still goes into the deduction.
    await page.keyboard.type("2", { delay: 120 });
    await expect.poll(() => deduction.inputValue()).toBe("2");
    await page.keyboard.press("Backspace");
    await expect.poll(() => deduction.inputValue()).toBe("");

    const refunding = await holdRequests(page, "/api/db/batch", "refund.completed");
    await screen.getByRole("button", { name: /^Refund GH₵/ }).click();
    await refunding.reached;
    await expect.poll(() => screen.getByRole("button", { name: "Refunding…" }).count()).toBe(1);
    await readerScan(page, demoEan13(0));
    await expect.poll(notice).toBe("A scan was read: wait for the refund to finish.");
    await refunding.release();
    await expect.poll(() => textNow(screen.getByRole("status")), { timeout: 15000 }).toMatch(/^Refund L01-\d{8}-R\d{6} done: /);
    await screen.getByRole("button", { name: "Close" }).click();
    await ready();
  });

  test("back office: a cashier is refused, a supervisor sees three sections, an admin all six", async () => {
    await backOffice("101:7639");
    await expect.poll(() => textNow(dialog("Back office sign-in").getByRole("alert"))).toBe("This person has no back-office rights.");
    await expect.poll(() => page.getByLabel("Employee code:PIN, or tap badge").inputValue()).toBe("");
    await page.screenshot({ path: `${shots}backoffice-signin-1366.png` });

    await page.getByLabel("Employee code:PIN, or tap badge").fill("900:9175");
    await button("Sign in").click();
    await shown("Back office");
    expect(await sections()).toEqual(["Products & prices", "Categories", "Help & feedback"]);
    await button("Sign out & close").click();
    await ready();

    await backOffice("999:7294");
    await shown("Back office");
    expect(await sections()).toEqual(["Products & prices", "Categories", "Staff", "Store details & logo", "Till settings", "Help & feedback"]);
    await expect.poll(() => page.getByRole("table", { name: "Products" }).getByRole("row").count()).toBeGreaterThan(10);
    await page.screenshot({ path: `${shots}backoffice-products-1366.png` });
  });

  test.each([
    [1366, 768],
    [1920, 1080],
  ])("at %i x %i the product and employee editors show every field inside their cards", async (width, height) => {
    await page.setViewportSize({ width, height });
    onTestFinished(() => page.setViewportSize({ width: 1366, height: 768 }));
    await section("Products & prices");
    await button("New product").click();
    const editor = page.getByRole("region", { name: "Product editor" });
    await expect.poll(() => editor.getByRole("heading", { name: "New product" }).count()).toBe(1);
    // A choice's name carries its chosen option, so those labels are matched by their start.
    for (const label of ["Name", "SKU", "Receipt name (24)", /^Category/, /^Tax/, "Selling price (GH₵, tax incl.)", "Cost price (GH₵)", /^Sold by/, "Minimum age"])
      expect(await editor.getByLabel(label, { exact: true }).isVisible()).toBe(true);
    expect(await overflow()).toEqual([]);
    await page.screenshot({ path: `${shots}backoffice-new-product-${width}.png` });
    // An existing product adds the stock block below the editor.
    await page.getByRole("table", { name: "Products" }).getByRole("row").nth(1).click();
    await expect.poll(() => editor.getByText(/^Stock · on hand /).count()).toBe(1);
    expect(await overflow()).toEqual([]);

    await section("Staff");
    await button("New employee").click();
    const staff = page.getByRole("region", { name: "Employee editor" });
    await expect.poll(() => staff.getByRole("heading", { name: "New employee" }).count()).toBe(1);
    for (const label of ["Employee number", "First name", /^Role/, "PIN", "Repeat PIN"]) expect(await staff.getByLabel(label, { exact: true }).isVisible()).toBe(true);
    expect(await overflow()).toEqual([]);
    await page.screenshot({ path: `${shots}backoffice-new-employee-${width}.png` });
  });

  test("every other section's cards fit too; the search hint shows whole and file buttons look enabled", async () => {
    await section("Products & prices");
    expect(await placeholderFits('input[aria-label="Search products"]')).toBe(true);
    await button("Import from Excel").click();
    expect(await fileButtonLook("Choose Excel or CSV file")).toEqual(ENABLED);
    expect(await overflow()).toEqual([]);
    await page.screenshot({ path: `${shots}backoffice-products-import-1366.png` });

    await section("Categories");
    await button("New category").click();
    expect(await overflow()).toEqual([]);
    await page.screenshot({ path: `${shots}backoffice-categories-1366.png` });

    await section("Store details & logo");
    await page.locator('input[type="file"]').setInputFiles(new URL("../public/icon.png", import.meta.url).pathname);
    await expect.poll(() => textNow(page.getByRole("status")), { timeout: 15000 }).toBe("Logo ready. Press Save to use it.");
    expect(await fileButtonLook("Change logo")).toEqual(ENABLED);
    expect(await overflow()).toEqual([]);

    for (const name of ["Till settings", "Help & feedback"]) {
      await section(name);
      expect(await overflow()).toEqual([]);
    }
    await section("Products & prices");
  });

  test("a new price is what the next scan sells at", async () => {
    await page.getByLabel("Search products").fill("Jasmine");
    const rows = page.getByRole("table", { name: "Products" }).getByRole("row");
    await expect.poll(() => rows.count()).toBe(2);
    await rows.nth(1).click();
    const editor = page.getByRole("region", { name: "Product editor" });
    const reloaded = reloads();
    await editor.getByLabel("Selling price (GH₵, tax incl.)").fill("GH₵ 101.25");
    await editor.getByRole("button", { name: "Save" }).click();
    await expect.poll(() => textNow(editor.getByRole("status"))).toBe("Saved. The till uses the new details immediately.");
    await expect.poll(() => textNow(rows.nth(1))).toContain("GH₵101.25");
    await expect.poll(reloads, { timeout: 10000 }).toBeGreaterThan(reloaded);
    await button("Sign out & close").click();
    await ready();
    await scan(demoEan13(0));
    await expect.poll(() => textNow(page.locator(".ledger-row").first()), { timeout: 10000 }).toContain("101.25");
    await payCash();
  });

  test("a scan read into the selling price, after 12.00 or over the selected price, leaves the price as it was and says what was read; nothing is saved", async () => {
    const written = async () =>
      await host.call<{ prices: number; audits: number }[]>("/api/db/query", {
        sql: "SELECT (SELECT COUNT(*) FROM price) AS prices, (SELECT COUNT(*) FROM audit_log) AS audits",
        params: [],
      });
    await backOffice("999:7294");
    await shown("Back office");
    await page.getByLabel("Search products").fill("Jasmine");
    const rows = page.getByRole("table", { name: "Products" }).getByRole("row");
    await expect.poll(() => rows.count()).toBe(2);
    const editor = page.getByRole("region", { name: "Product editor" });
    const price = editor.getByLabel("Selling price (GH₵, tax incl.)");
    const refusal = editor.getByRole("alert");
    const before = await written();

    await rows.nth(1).click();
    await price.fill("12.00");
    await price.press("End");
    const notice = () => textNow(dialog("Back office").locator(".notice-amber"));
    await readerScan(page, "6031000137117");
    await expect.poll(notice).toBe("A scan was read (6031000137117): nothing was entered.");
    expect(await price.inputValue()).toBe("12.00");
    expect(await refusal.count()).toBe(0);
    await page.screenshot({ path: `${shots}backoffice-price-scan-read-1366.png` });

    // Over the selected price, the price stays selected and whole; the Enter saved nothing.
    await rows.nth(1).click();
    await price.selectText();
    await readerScan(page, "6031000137112");
    await expect.poll(notice).toBe("A scan was read (6031000137112): nothing was entered.");
    expect(await price.inputValue()).toBe("101.25");
    expect(await refusal.count()).toBe(0);

    expect(await written()).toEqual(before);
    expect(await textNow(rows.nth(1))).toContain("GH₵101.25");
    await button("Sign out & close").click();
    await ready();
  });

  test("a new product opened before the categories arrive is saved in the category its list shows", async () => {
    const categories = await holdRead("FROM department WHERE deleted = 0");
    await backOffice("999:7294");
    await shown("Back office");
    await categories.asked;
    await button("New product").click();
    categories.release();
    const editor = page.getByRole("region", { name: "Product editor" });
    await expect.poll(() => editor.getByLabel(/^Category/).locator("option").count()).toBeGreaterThan(0);
    await editor.getByLabel("Name", { exact: true }).fill("Kenkey pack");
    await editor.getByLabel("SKU", { exact: true }).fill("KENKEY-1");
    await editor.getByLabel("Selling price (GH₵, tax incl.)").fill("GH₵ 6.50");
    await editor.getByRole("button", { name: "Save" }).click();
    await expect.poll(() => textNow(editor.getByRole("status")), { timeout: 15000 }).toBe("Saved. The till uses the new details immediately.");
    const shownCategory = await editor.getByLabel(/^Category/).locator("option:checked").textContent();
    const stored = await host.call<{ name: string }[]>("/api/db/query", {
      sql: "SELECT d.name FROM product p JOIN department d ON d.id = p.department_id WHERE p.sku = 'KENKEY-1'",
      params: [],
    });
    expect(stored.map((r) => r.name)).toEqual([shownCategory]);
    await button("Sign out & close").click();
    await ready();
  });

  test("a double click records once: a count of 40, a write-off of 2, a new price", async () => {
    const pie = (await query<{ id: string }>("SELECT id FROM product WHERE name = 'Meat Pie'"))[0]!.id;
    const onHand = async () => (await query<{ n: number }>("SELECT COALESCE(SUM(qty_delta_milli), 0) AS n FROM stock_movement WHERE product_id = ?", [pie]))[0]!.n;
    const rowsOf = async () =>
      (await query<{ prices: number; outbox: number }>(
        "SELECT (SELECT COUNT(*) FROM price WHERE product_id = ?) AS prices, (SELECT COUNT(*) FROM outbox WHERE entity_id = ?) AS outbox",
        [pie, `product:${pie}`],
      ))[0]!;
    const before = { stock: await onHand(), mark: await auditMark(), ...(await rowsOf()) };
    const { rows, editor } = await productOpened("Meat Pie");
    const said = () => textNow(editor.getByRole("status"));
    const stockHeading = () => textNow(editor.getByRole("heading", { name: /^Stock · on hand/ }));

    await editor.getByLabel(/^Counted on shelf/).fill("40");
    await editor.getByLabel("Note").fill("shelf count");
    await editor.getByRole("button", { name: "Record" }).dblclick();
    await expect.poll(said).toBe(`Stock +${40 - before.stock / 1000} recorded.`);
    await expect.poll(stockHeading).toBe("Stock · on hand 40");

    await editor.getByRole("button", { name: "Write off (waste)" }).click();
    await editor.getByLabel(/^Quantity wasted/).fill("2");
    await editor.getByLabel("Note").fill("dropped");
    await editor.getByRole("button", { name: "Record" }).dblclick();
    await expect.poll(said).toBe("Stock -2 recorded.");
    await expect.poll(stockHeading).toBe("Stock · on hand 38");

    await editor.getByLabel("Selling price (GH₵, tax incl.)").fill("13.50");
    await editor.getByRole("button", { name: "Save" }).dblclick();
    await expect.poll(said).toBe("Saved. The till uses the new details immediately.");
    await expect.poll(() => textNow(rows.nth(1))).toContain("GH₵13.50");
    await page.screenshot({ path: `${shots}backoffice-double-clicked-1366.png` });

    expect(await onHand()).toBe(38_000);
    expect(await changesSince(before.mark)).toEqual([
      ["stock.adjust", { before: before.stock, delta: 40_000 - before.stock, after: 40_000, note: "shelf count" }],
      ["stock.waste", { before: 40_000, delta: -2000, after: 38_000, note: "dropped" }],
      ["product.price_changed", { price: [1200, 1350] }],
    ]);
    expect(await rowsOf()).toEqual({ prices: before.prices + 1, outbox: before.outbox + 1 });
    await button("Sign out & close").click();
    await ready();
  });

  test("a press while a write is unanswered sends nothing, whichever button takes it", async () => {
    const mark = await auditMark();
    const { editor } = await productOpened("Meat Pie");
    const price = editor.getByLabel("Selling price (GH₵, tax incl.)");
    await editor.getByRole("button", { name: "Write off (waste)" }).click();
    await editor.getByLabel(/^Quantity wasted/).fill("1");
    await editor.getByLabel("Note").fill("torn");
    await price.fill("14.00");

    const write = await holdRead("INSERT INTO stock_movement", "batch");
    await editor.getByRole("button", { name: "Record" }).click();
    await write.asked;
    await editor.getByRole("button", { name: "Record" }).click();
    await editor.getByRole("button", { name: "Save" }).click();
    write.release();
    await expect.poll(() => textNow(editor.getByRole("status"))).toBe("Stock -1 recorded.");
    // A later save is written after anything those presses had sent.
    await price.fill("14.50");
    await editor.getByRole("button", { name: "Save" }).click();
    await expect.poll(() => textNow(editor.getByRole("status"))).toBe("Saved. The till uses the new details immediately.");
    expect(await changesSince(mark)).toEqual([
      ["stock.waste", { before: 38_000, delta: -1000, after: 37_000, note: "torn" }],
      ["product.price_changed", { price: [1350, 1450] }],
    ]);
    await button("Sign out & close").click();
    await ready();
  });

  test("the second click of a double click, coming after the first write has answered, does nothing, nor a held Enter's repeats", async () => {
    const mark = await auditMark();
    const { editor } = await productOpened("Meat Pie");
    const said = () => textNow(editor.getByRole("status"));
    const price = editor.getByLabel("Selling price (GH₵, tax incl.)");
    // With inactive products listed, and a message already above the buttons, Deactivate turns
    // into Reactivate under the pointer.
    await page.getByRole("checkbox", { name: "inactive" }).check();
    await price.fill("15.00");
    await editor.getByRole("button", { name: "Save" }).click();
    await expect.poll(said).toBe("Saved. The till uses the new details immediately.");
    const box = (await editor.getByRole("button", { name: "Deactivate" }).boundingBox())!;
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    await expect.poll(said).toBe("Product deactivated (cannot be sold).");
    const reactivate = editor.getByRole("button", { name: "Reactivate" });
    await expect.poll(() => reactivate.boundingBox()).toEqual(box);
    await page.mouse.down({ clickCount: 2 });
    await page.mouse.up({ clickCount: 2 });
    // A save is written after anything that click had sent.
    await price.fill("15.50");
    await editor.getByRole("button", { name: "Save" }).click();
    await expect.poll(said).toBe("Saved. The till uses the new details immediately.");
    expect(await changesSince(mark)).toEqual([
      ["product.price_changed", { price: [1450, 1500] }],
      ["product.deactivated", null],
      ["product.price_changed", { price: [1500, 1550] }],
    ]);
    await reactivate.click();
    await expect.poll(said).toBe("Product active again.");
    // A held Enter on the button: its first press deactivates, and its repeats, once that is
    // answered and the button reads Reactivate, press nothing. Typed elsewhere first, so its
    // first press is a new one, not the click above pressed again.
    await editor.getByLabel("Note").fill("held");
    const held = await auditMark();
    await editor.getByRole("button", { name: "Deactivate" }).focus();
    await page.keyboard.down("Enter");
    await expect.poll(said).toBe("Product deactivated (cannot be sold).");
    await expect.poll(() => page.evaluate(() => document.activeElement?.textContent)).toBe("Reactivate");
    await page.keyboard.down("Enter");
    await page.keyboard.down("Enter");
    await page.keyboard.up("Enter");
    await price.fill("16.00");
    await editor.getByRole("button", { name: "Save" }).click();
    await expect.poll(said).toBe("Saved. The till uses the new details immediately.");
    expect(await changesSince(held)).toEqual([
      ["product.deactivated", null],
      ["product.price_changed", { price: [1550, 1600] }],
    ]);
    await reactivate.click();
    await expect.poll(said).toBe("Product active again.");
    await button("Sign out & close").click();
    await ready();
  });

  test("a write the host cannot make says so, and the next press writes", async () => {
    const mark = await auditMark();
    const { editor } = await productOpened("Meat Pie");
    const said = () => textNow(editor.getByRole("status"));
    await editor.getByLabel("Selling price (GH₵, tax incl.)").fill("16.50");
    const full = (route: Route) => route.fulfill({ contentType: "application/json", body: JSON.stringify({ ok: false, error: "database or disk is full" }) });
    await page.route("**/api/db/batch", full);
    await editor.getByRole("button", { name: "Save" }).click();
    await expect.poll(() => textNow(editor.getByRole("alert"))).toBe("Not saved: database or disk is full");
    await page.unroute("**/api/db/batch", full);
    await editor.getByRole("button", { name: "Save" }).click();
    await expect.poll(said).toBe("Saved. The till uses the new details immediately.");
    expect(await changesSince(mark)).toEqual([["product.price_changed", { price: [1600, 1650] }]]);
    await button("Sign out & close").click();
    await ready();
  });

  test("Deactivate by Enter, and Enter again as it answers: deactivated once; the editor shows it as it now stands, and Reactivate brings it back", async (ctx) => {
    const { rows, editor } = await productOpened("Tomatoes");
    const said = () => textNow(editor.getByRole("status"));
    const stockHeading = () => textNow(editor.getByRole("heading", { name: /^Stock · on hand/ }));
    await editor.getByLabel(/^Counted on shelf/).fill("31.499");
    await editor.getByLabel("Note").fill("shelf count");
    await editor.getByRole("button", { name: "Record" }).click();
    // Said once the count is written and read back: the next press is taken from then on.
    await expect.poll(said).toMatch(/ recorded\.$/);
    expect(await stockHeading()).toBe("Stock · on hand 31.499 kg");
    const mark = await auditMark();
    await editor.getByRole("button", { name: "Deactivate" }).focus();
    const gap = await enterAgainOnAnswer("Product deactivated (cannot be sold).");
    // The list no longer holds it; the editor still shows it, as it now stands.
    await expect.poll(() => rows.count()).toBe(1);
    await expect.poll(() => textNow(editor.getByRole("button", { name: /activate$/ }))).toBe("Reactivate");
    expect(await stockHeading()).toBe("Stock · on hand 31.499 kg");
    // A save is written after anything that second Enter had sent.
    await editor.getByRole("button", { name: "Save" }).click();
    await expect.poll(said).toBe("Saved. The till uses the new details immediately.");
    const entries = await changesSince(mark);
    await page.screenshot({ path: `${shots}backoffice-deactivated-shown-1366.png` });
    await editor.getByRole("button", { name: "Reactivate" }).click();
    await expect.poll(said).toBe("Product active again.");
    await expect.poll(() => rows.count()).toBe(2);
    await button("Sign out & close").click();
    await ready();
    judged(ctx, gap);
    expect(entries).toEqual([
      ["product.deactivated", null],
      ["product.updated", {}],
    ]);
  });

  test("Save with nothing changed, by Enter and Enter again as it answers: one version, one outbox row, one entry", async (ctx) => {
    const { editor } = await productOpened("Cream Biscuits");
    const id = (await query<{ id: string }>("SELECT id FROM product WHERE name = 'Cream Biscuits'"))[0]!.id;
    const written = async () =>
      (await query<{ version: number; outbox: number }>("SELECT version, (SELECT COUNT(*) FROM outbox WHERE entity_id = ?) AS outbox FROM product WHERE id = ?", [`product:${id}`, id]))[0]!;
    const before = await written();
    const mark = await auditMark();
    await editor.getByRole("button", { name: "Save" }).focus();
    const gap = await enterAgainOnAnswer("Saved. The till uses the new details immediately.");
    // A new price, saved by the mouse, is written after anything that second Enter had sent.
    await editor.getByLabel("Selling price (GH₵, tax incl.)").fill("4.60");
    await editor.getByRole("button", { name: "Save" }).click();
    await expect.poll(() => changesSince(mark)).toHaveLength(2);
    const entries = await changesSince(mark);
    const after = await written();
    await button("Sign out & close").click();
    await ready();
    judged(ctx, gap);
    expect(entries).toEqual([
      ["product.updated", {}],
      ["product.price_changed", { price: [450, 460] }],
    ]);
    expect(after).toEqual({ version: before.version + 2, outbox: before.outbox + 2 });
  });

  test.for([
    ["staff", "Staff", "Saved.", "staff.updated", "First name", "Orvi A."],
    ["store details", "Store details & logo", "Saved. New receipts and documents use these details.", "store.profile_updated", "Phone", "+233 30 000 0000"],
  ] as const)("%s: Save by Enter, and Enter again as it answers, writes one entry and one outbox row", async ([, sectionName, answer, action, field, changed], ctx) => {
    await backOffice("999:7294");
    await shown("Back office");
    await section(sectionName);
    if (sectionName === "Staff") await page.getByRole("table", { name: "Staff" }).getByRole("row", { name: /Orvi/ }).click();
    const save = page.getByRole("button", { name: "Save", exact: true });
    await expect.poll(() => save.isEnabled()).toBe(true);
    const saved = (mark: number) => query<{ n: number }>("SELECT COUNT(*) AS n FROM audit_log WHERE seq > ? AND action = ?", [mark, action]).then((r) => r[0]!.n);
    const outbox = () => query<{ n: number }>("SELECT COUNT(*) AS n FROM outbox").then((r) => r[0]!.n);
    const mark = await auditMark();
    const rowsBefore = await outbox();
    await save.focus();
    const gap = await enterAgainOnAnswer(answer);
    // A change saved by the mouse is written after anything that second Enter had sent.
    await page.getByLabel(field, { exact: true }).fill(changed);
    await save.click();
    await expect.poll(() => saved(mark)).toBeGreaterThanOrEqual(2);
    const entries = await saved(mark);
    const rows = (await outbox()) - rowsBefore;
    await button("Sign out & close").click();
    await ready();
    judged(ctx, gap);
    expect(entries).toBe(2);
    // Each save's master row and its audit row.
    expect(rows).toBe(4);
  });

  test("a refused field says why and its button waits: stock counts with a comma, a letter or a blank, soap by halves, a price with a decimal comma", async () => {
    const mark = await auditMark();
    const { rows, editor } = await productOpened("Bar Soap 200g");
    const refusal = editor.getByRole("alert");
    const record = editor.getByRole("button", { name: "Record" });
    const count = editor.getByLabel(/^Counted on shelf/);
    await editor.getByLabel("Note").fill("shelf count");
    for (const typed of ["2,5", "4O", "1 000", "1,500", "2.5", "1e3", "-5,0"]) {
      await count.fill(typed);
      await expect.poll(() => textNow(refusal)).toBe("Enter a quantity as a whole number up to 100,000.");
      expect(await record.isDisabled()).toBe(true);
      expect(await count.getAttribute("aria-invalid")).toBe("true");
    }
    await editor.getByRole("button", { name: "Write off (waste)" }).click();
    const wasted = editor.getByLabel(/^Quantity wasted/);
    await wasted.fill("2.5");
    await expect.poll(() => textNow(refusal)).toBe("Enter a quantity as a whole number up to 100,000.");
    expect(await record.isDisabled()).toBe(true);
    await record.scrollIntoViewIfNeeded();
    await page.screenshot({ path: `${shots}backoffice-soap-halves-refused-1366.png` });
    const price = editor.getByLabel("Selling price (GH₵, tax incl.)");
    await price.fill("12,50");
    await expect.poll(() => refusal.allTextContents()).toContain("Enter a selling price up to GH₵1,000,000.00 with at most two decimals.");
    expect(await editor.getByRole("button", { name: "Save" }).isDisabled()).toBe(true);
    await price.fill("0,500");
    expect(await editor.getByRole("button", { name: "Save" }).isDisabled()).toBe(true);
    await page.screenshot({ path: `${shots}backoffice-price-comma-refused-1366.png` });
    // Put right, each writes.
    await price.fill("4.50");
    await wasted.fill("2");
    await expect.poll(() => refusal.count()).toBe(0);
    await record.click();
    await expect.poll(() => textNow(editor.getByRole("status"))).toBe("Stock -2 recorded.");
    // Weighed goods are counted to the gram, but never with a comma.
    await page.getByLabel("Search products").fill("Red Onions");
    await expect.poll(() => rows.count()).toBe(2);
    await rows.nth(1).click();
    await editor.getByLabel(/^Counted on shelf/).fill("1,500");
    await expect.poll(() => textNow(refusal)).toBe("Enter a quantity up to 100,000 with at most three decimals.");
    await editor.getByLabel(/^Counted on shelf/).fill("1.5");
    await editor.getByLabel("Note").fill("weighed");
    await expect.poll(() => refusal.count()).toBe(0);
    await record.click();
    await expect.poll(() => textNow(editor.getByRole("heading", { name: /^Stock · on hand/ }))).toBe("Stock · on hand 1.500 kg");
    expect((await changesSince(mark)).map(([action]) => action)).toEqual(["stock.waste", "stock.adjust"]);
    await button("Sign out & close").click();
    await ready();
  });

  test("a change whose guard the host fails for another cause than a change meanwhile says so once, and the next press writes", async () => {
    const mark = await auditMark();
    const { editor } = await productOpened("Meat Pie");
    await editor.getByLabel("Selling price (GH₵, tax incl.)").fill("16.75");
    // The host's words for a batch whose guard statement met a disk I/O error: the cause, then the statement.
    let sent = 0;
    const failing = async (route: Route) => {
      const { statements } = JSON.parse(route.request().postData() ?? "{}") as { statements: { sql: string }[] };
      const guard = statements.find((st) => st.sql.includes("'changed since it was read'"));
      if (!guard) return route.continue();
      sent += 1;
      await route.fulfill({ contentType: "application/json", body: JSON.stringify({ ok: false, error: `disk I/O error: ${guard.sql}` }) });
    };
    await page.route("**/api/db/batch", failing);
    await editor.getByRole("button", { name: "Save" }).click();
    await expect.poll(() => textNow(editor.getByRole("alert"))).toBe("Not saved: disk I/O error");
    await page.unroute("**/api/db/batch", failing);
    expect(sent).toBe(1);
    await editor.getByRole("button", { name: "Save" }).click();
    await expect.poll(() => textNow(editor.getByRole("status"))).toBe("Saved. The till uses the new details immediately.");
    expect(await changesSince(mark)).toEqual([["product.price_changed", { price: [1650, 1675] }]]);
    await button("Sign out & close").click();
    await ready();
  });

  test("a long product list draws its first rows and the rest as it is scrolled", async () => {
    const dept = (await host.call<{ id: string }[]>("/api/db/query", { sql: "SELECT id FROM department WHERE id <> 'store' ORDER BY id LIMIT 1", params: [] }))[0]!.id;
    await host.call("/api/db/batch", {
      statements: [
        {
          sql: `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 70)
            INSERT INTO product (id, sku, name, receipt_name, department_id, tax_class_id, sell_unit, version)
            SELECT 'bulk-' || i, 'BULK' || i, printf('Bulk item %02d', i), 'Bulk', ?, 'tc-std', 'each', 1 FROM n`,
          params: [dept],
        },
      ],
    });
    await backOffice("999:7294");
    await shown("Back office");
    await page.getByLabel("Search products").fill("Bulk item");
    const rows = page.getByRole("table", { name: "Products" }).getByRole("row");
    // The list of every product drawn before the search answered has 40 rows too.
    await expect.poll(() => textNow(rows.last())).toContain("Bulk item 40");
    expect(await rows.count()).toBe(41);
    await rows.last().scrollIntoViewIfNeeded();
    await expect.poll(() => rows.count()).toBe(71);
    expect(await rows.last().textContent()).toContain("Bulk item 70");
    await button("Sign out & close").click();
    await ready();
  });

  test("import: the template downloaded, two rows filled, downloaded again beside it, a preview of one new, one update and one problem, then applied", async () => {
    await backOffice("999:7294");
    await shown("Back office");
    await button("Import from Excel").click();
    const card = page.getByRole("region", { name: "Import from Excel" });
    const download = card.getByRole("link", { name: "Download template" });
    const template = join(host.home, "Downloads", "Varnetica-POS-products-template.xlsx");
    await download.click();
    await expect.poll(() => textNow(card.getByRole("status"))).toBe(`Template saved as ${template}`);
    const blank = readFileSync(template);

    const body = "600765432101";
    const code = body + String(gtinCheckDigit(body));
    const wb = new ExcelJS.Workbook();
    await wb.xlsx.readFile(template);
    const ws = wb.getWorksheet("Products")!;
    const rows: unknown[][] = [
      ["CHIPS-PL", "Plantain Chips 100g", code, "Crisps", "Standard", "each", 7.5, 4, 20, null, null, null, null],
      ["OIL", "Vegetable Oil 1L", null, "Grocery", "Standard", "each", 33.5, null, null, null, null, null, null],
      ["BAD-ROW", "No price", null, "Grocery", "Standard", "each", null, null, null, null, null, null, null],
    ];
    rows.forEach((values, i) => {
      const row = ws.getRow(i + 2);
      values.forEach((v, c) => (row.getCell(c + 1).value = v as ExcelJS.CellValue));
      row.commit();
    });
    // Filled in where it was saved, as a store does; a second download goes beside it.
    await wb.xlsx.writeFile(template);
    const filled = readFileSync(template);
    await download.click();
    const again = join(host.home, "Downloads", "Varnetica-POS-products-template (1).xlsx");
    await expect.poll(() => textNow(card.getByRole("status"))).toBe(`Template saved as ${again}`);
    await page.screenshot({ path: `${shots}backoffice-template-saved-1366.png` });
    expect(readFileSync(template).equals(filled)).toBe(true);
    expect(readFileSync(again).equals(blank)).toBe(true);

    await card.locator('input[type="file"]').setInputFiles(template);
    await expect.poll(() => previewOf(card), { timeout: 30000 }).toBe("1 new1 to update0 unchanged1 with problemsNew categories: Crisps");
    await expect.poll(() => textNow(card.getByRole("table", { name: "Rows with problems" }))).toContain("BAD-ROW");
    await page.screenshot({ path: `${shots}backoffice-import-1366.png` });
    const reloaded = reloads();
    await card.getByRole("button", { name: "Import 2 products" }).click();
    await expect.poll(() => textNow(card.getByRole("status")), { timeout: 15000 }).toBe(
      "Imported: 1 new, 1 updated, 1 skipped. The till uses the new prices now.",
    );
    await expect.poll(reloads, { timeout: 10000 }).toBeGreaterThan(reloaded);
    await button("Sign out & close").click();
    await ready();
    await scan(code);
    await expect.poll(() => textNow(page.locator(".ledger-row").first()), { timeout: 10000 }).toContain("Plantain Chips");
    await payCash();
  });

  test("import: an apply the database stops part-way says what was saved, and importing again saves the rest", async () => {
    await backOffice("999:7294");
    await shown("Back office");
    await button("Import from Excel").click();
    const card = page.getByRole("region", { name: "Import from Excel" });
    // Rows are written 250 to a batch: the lock comes at the second batch, which holds the last row.
    const skus = Array.from({ length: 251 }, (_, i) => `STOP-${String(i + 1).padStart(3, "0")}`);
    const csv = ["SKU,Product name,Category,Selling price", ...skus.map((sku) => `${sku},Stop ${sku},Stops,1`)].join("\n");
    // Handed over as bytes: given a path, the browser reads the file only when the page does, so
    // a file removed at once may be gone by then.
    await card.locator('input[type="file"]').setInputFiles({ name: "stops.csv", mimeType: "text/csv", buffer: Buffer.from(csv) });
    await expect.poll(() => previewOf(card), { timeout: 30000 }).toBe("251 new0 to update0 unchanged0 with problemsNew categories: Stops");

    // The first batch of products is stored and answered before the lock.
    await lockedFrom(
      '"STOP-251"',
      async () => {
        await card.getByRole("button", { name: "Import 251 products" }).click();
        await expect
          .poll(() => card.getByRole("alert").allTextContents(), { timeout: 30000 })
          .toEqual(["The import stopped: database is locked. Saved before it stopped: 250 new, 0 updated. Import again to save the rest."]);
      },
      '"STOP-250"',
    );
    // The preview now holds what is left.
    await expect.poll(() => previewOf(card), { timeout: 30000 }).toBe("1 new0 to update250 unchanged0 with problems");
    await page.screenshot({ path: `${shots}backoffice-import-stopped-1366.png` });
    // The button that stopped now stands for what is left: it takes a press once something else
    // was touched (the message read) or a moment has passed, not as a second press of the first.
    await card.getByRole("alert").click();
    await card.getByRole("button", { name: "Import 1 product" }).click();
    await expect.poll(() => textNow(card.getByRole("status")), { timeout: 15000 }).toBe("Imported: 1 new, 0 updated. The till uses the new prices now.");
    expect(await host.call("/api/db/query", { sql: "SELECT COUNT(*) AS n FROM product WHERE sku LIKE 'STOP-%'", params: [] })).toEqual([{ n: 251 }]);
  });

  test("import: a CSV with a 100 MB cell, and one above the size cap, are refused with their reason and the page stays alive", async () => {
    const card = page.getByRole("region", { name: "Import from Excel" });
    const alert = card.getByRole("alert");
    // Sparse files: the hole reads as NUL characters, one endless cell.
    const sparse = (name: string, size: number) => {
      const path = join(tmpdir(), `pos-${name}-${process.pid}.csv`);
      const fd = openSync(path, "w");
      writeSync(fd, "SKU,Product name,Selling price\nBIG,");
      ftruncateSync(fd, size);
      closeSync(fd);
      return path;
    };
    const longCell = sparse("long-cell", 100_000_100);
    const tooLarge = sparse("too-large", 600_000_000);
    try {
      await card.locator('input[type="file"]').setInputFiles(longCell);
      await expect.poll(() => textNow(alert), { timeout: 15000 }).toBe("Row 2 has a cell longer than 32,767 characters; the file cannot be imported.");
      await card.locator('input[type="file"]').setInputFiles(tooLarge);
      await expect.poll(() => textNow(alert), { timeout: 15000 }).toBe("The file is larger than 200 MB; it is too large to import.");
    } finally {
      rmSync(longCell);
      rmSync(tooLarge);
    }
    await page.screenshot({ path: `${shots}backoffice-import-too-large-1366.png` });
    await card.getByRole("button", { name: "Close" }).click();
    await expect.poll(() => card.count()).toBe(0);
    await button("Sign out & close").click();
    await ready();
  });

  test("store details: a PNG logo and a new footer go on the next printed receipt", async () => {
    await backOffice("999:7294");
    await shown("Back office");
    await button("Store details & logo").click();
    await page.getByLabel("Message at the bottom of receipts").fill("Fresh bread every morning");
    await page.locator('input[type="file"]').setInputFiles(new URL("../public/icon.png", import.meta.url).pathname);
    await expect.poll(() => textNow(page.getByRole("status")), { timeout: 15000 }).toBe("Logo ready. Press Save to use it.");
    await expect.poll(() => page.getByRole("img", { name: "Logo as printed" }).count()).toBe(1);
    await page.screenshot({ path: `${shots}backoffice-store-1366.png` });
    await button("Save").click();
    await expect.poll(() => textNow(page.getByRole("status"))).toBe("Saved. New receipts and documents use these details.");
    await button("Sign out & close").click();
    await ready();
    printer.received.length = 0;
    await cashSale(demoEan13(1));
    await expect.poll(printed, { timeout: 10000 }).toContain("Fresh bread every morning");
    expect(Buffer.from(printer.received).indexOf(RASTER)).toBeGreaterThanOrEqual(0);
  });

  test("staff: a new cashier is created and signs in on the lane with the new PIN", async () => {
    await backOffice("999:7294");
    await shown("Back office");
    // The roles answer only after "New employee" is pressed, as on a slow lane: the role the list
    // shows is the one saved.
    const roles = await holdRead("FROM role WHERE");
    await button("Staff").click();
    await roles.asked;
    await button("New employee").click();
    roles.release();
    const editor = page.getByRole("region", { name: "Employee editor" });
    await expect.poll(() => editor.getByRole("combobox").locator("option").count()).toBe(3);
    await editor.getByLabel("Employee number").fill("4321");
    await editor.getByLabel("First name").fill("Kofi");
    await editor.getByLabel("PIN", { exact: true }).fill("2580");
    await editor.getByLabel("Repeat PIN").fill("2581");
    await editor.getByRole("button", { name: "Save" }).click();
    await expect.poll(() => textNow(editor.getByRole("alert"))).toBe("The two PINs do not match.");
    await editor.getByLabel("Repeat PIN").fill("2580");
    await editor.getByRole("button", { name: "Save" }).click();
    await expect.poll(() => textNow(editor.getByRole("status")), { timeout: 15000 }).toBe("Saved.");
    await expect.poll(() => textNow(page.getByRole("table", { name: "Staff" }))).toContain("Kofi");
    await page.screenshot({ path: `${shots}backoffice-staff-1366.png` });
    await button("Sign out & close").click();
    await ready();
    await menu(/^Log out/);
    await shown("Sign in");
    await pad("4321", "Next");
    await pad("2580", "Sign in");
    await expect.poll(() => page.getByText("Kofi").count(), { timeout: 15000 }).toBeGreaterThan(0);
  });

  test("help and feedback: a problem sent, the reply arrives, the unread count falls once read", async () => {
    const tickets = [
      {
        id: 41,
        subject: "Printer <b>stops</b>",
        status: "waiting",
        updated_at: "2026-01-31T12:00:00Z",
        unread: 1,
        messages: [
          { from: "you", at: "2026-01-31T11:00:00Z", body: "It stops after\ntwo receipts" },
          { from: "staff", name: "Ama", at: "2026-01-31T12:00:00Z", body: "Check the <i>cable</i>" },
        ],
      },
    ];
    let unread = 0;
    support.answer((req, res) => {
      if (req.path === "/v1/tickets") return json(200, { id: 41 })(req, res);
      if (req.path === "/v1/inbox") {
        if (JSON.parse(req.body).markRead) unread = 0;
        return json(200, { tickets, announcements: [] })(req, res);
      }
      return json(200, { unread, announcements: [{ id: 1, level: "warning", title: "Maintenance <script>", body: "Sunday\n02:00" }], latestVersion: "0.9.0" })(req, res);
    });
    await backOffice("999:7294");
    await shown("Back office");
    await button("Help & feedback").click();
    await expect.poll(() => textNow(page.getByRole("note"))).toBe("\u{1F4E3} Maintenance <script>Sunday\n02:00");
    await page.getByLabel("Subject").fill("Printer");
    await page.getByLabel("What happened? What were you doing at the time?").fill("ab");
    expect(await button("Send to Varnetica").isDisabled()).toBe(true);
    await page.getByLabel("What happened? What were you doing at the time?").fill("It stops after two receipts");
    await button("Send to Varnetica").click();
    await expect.poll(() => textNow(page.getByRole("status"))).toBe("Sent (reference #41). Varnetica's reply will appear under “My messages”.");
    const ticket = JSON.parse(support.received.find((r) => r.path === "/v1/tickets")!.body);
    expect(ticket).toMatchObject({ kind: "complaint", subject: "Printer", message: "It stops after two receipts" });

    // The form hands over to the store's messages on its own.
    await expect.poll(() => page.getByRole("button", { name: /^#41 / }).count(), { timeout: 10000 }).toBe(1);
    // The service now holds a reply; the next heartbeat brings the count.
    unread = 1;
    await button(/^Store details/).click();
    await button(/^Help & feedback/).click();
    const nav = page.getByRole("navigation", { name: "Back office sections" });
    await expect.poll(() => textNow(nav), { timeout: 15000 }).toContain("Help & feedback1");
    await expect.poll(() => textNow(button(/^My messages/))).toBe("My messages 1 new");
    await button(/^My messages/).click();
    await expect.poll(() => page.getByRole("button", { name: /^#41 Printer <b>stops<\/b>/ }).count(), { timeout: 15000 }).toBe(1);
    await page.getByRole("button", { name: /^#41 / }).click();
    await expect.poll(() => page.getByText("Check the <i>cable</i>").count()).toBe(1);
    await expect.poll(() => textNow(nav)).not.toContain("Help & feedback1");
    await page.screenshot({ path: `${shots}backoffice-help-1366.png` });
  });

  test("till settings: E-VAT off in demo mode is saved and the page boots with it", async () => {
    await button("Till settings").click();
    const save = button(/^Save and restart till/);
    expect(await save.isDisabled()).toBe(true);
    expect(await save.textContent()).toBe("Save and restart tillchange a setting first");
    const live = page.getByRole("radio", { name: /^Live/ });
    expect(await live.isDisabled()).toBe(true);
    await page.getByRole("checkbox", { name: /GRA E-VAT/ }).uncheck();
    // A demo lane never turns live, whatever its integrations.
    expect(await live.isDisabled()).toBe(true);
    await expect.poll(() => textNow(page.getByRole("radiogroup", { name: "Till mode" }))).toContain(DEMO_LANE_STAYS);
    expect(await save.textContent()).toBe("Save and restart tillthe till restarts with these settings");
    await page.screenshot({ path: `${shots}backoffice-till-1366.png` });
    await save.click();
    await shown("Sign in", 30000);
    await expect
      .poll(() => uiLines().filter((l) => l.includes("boot: config loaded")).at(-1))
      .toMatch(/boot: config loaded \(mode demo, store OSU, till L01, E-VAT off, card on, MoMo on\)/);
  });

  test("till settings: this demo lane never turns live, whatever its integrations; nothing is asked or saved", async () => {
    await pad("101", "Next");
    await pad("7639", "Sign in");
    await ready();
    await backOffice("999:7294");
    await shown("Back office");
    await section("Till settings");
    const stored = await host.call("/api/hal/lane_config");
    for (const name of [/^Card terminal/, /^Mobile Money prompts/]) await page.getByRole("checkbox", { name }).uncheck();
    const live = page.getByRole("radio", { name: /^Live/ });
    expect(await live.isDisabled()).toBe(true);
    await expect.poll(() => textNow(page.getByRole("radiogroup", { name: "Till mode" }))).toContain(DEMO_LANE_STAYS);
    await page.screenshot({ path: `${shots}backoffice-demo-lane-live-1366.png` });
    expect(await host.call("/api/hal/lane_config")).toEqual(stored);
    expect(await dialog("Live mode").count()).toBe(0);
  });
});
