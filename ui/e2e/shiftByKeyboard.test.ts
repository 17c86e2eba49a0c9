// A new cashier's shift in Chromium through the product's own boot, worked from the keyboard and
// the badge reader: one key press does one thing, a badge or a scan with capitals (Shift pressed
// around each) is read wherever the focus is, the done step says whether a receipt was printed, a
// scale that answers only when asked weighs item after item, and after the Z close the lane
// changes hands.
import { readFileSync } from "node:fs";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { demoEan13 } from "../src/core/seed/seedLaneDatabase";
import { startHost, type RunningHost } from "./host";
import { launchChromium } from "./support/browser";
import { startFakeScale, type FakeScale } from "./support/fakeScale";
import { holdRequests } from "./support/heldRequests";
import { lanePage } from "./support/lanePage";
import { readerScan } from "./support/readerKeys";
import { tracePage } from "./support/pageTrace";
import { showPageOnFailure } from "./support/showPageOnFailure";
import { textNow } from "./support/textNow";

const CASHIER_BADGE = "04C7E1F9";
const SUPERVISOR_BADGE = "04E83F51";
const OTHER_CASHIER_BADGE = "0492B6DA";
/** A Code 128 label of the store's own, with capitals, on the 5 kg rice. */
const RICE_LABEL = "RICE5KG-B1";

let host: RunningHost;
let browser: Browser;
let page: Page;
let scale: FakeScale;
let lane: ReturnType<typeof lanePage>;
const shots = new URL("../../build/screenshots/", import.meta.url).pathname;

beforeAll(async () => {
  host = await startHost();
  scale = await startFakeScale("S S 0.000 kg");
  browser = await launchChromium();
  page = await (await browser.newContext({ viewport: { width: 1366, height: 768 } })).newPage();
  lane = lanePage(page);
  await tracePage(page);
  // The first start seeds the catalogue; the label joins it there, and the lane reads it at its next start.
  await page.goto(`${host.base}/?token=${host.token}`);
  await lane.dialog("Sign in").waitFor({ timeout: 30000 });
  await host.call("/api/db/batch", {
    statements: [
      { sql: "INSERT INTO product_code (code, product_id, kind, pack_qty_milli, version) VALUES (?, 'rice5', 'internal', 1000, 1)", params: [RICE_LABEL] },
    ],
  });
});
afterAll(async () => {
  await browser?.close();
  scale?.stop();
  await host?.stop();
});

const bigFigure = () => page.locator(".big-figure b").textContent();
const query = <T>(sql: string) => host.call<T[]>("/api/db/query", { sql, params: [] });
const openTills = async () => (await query<{ n: number }>("SELECT COUNT(*) AS n FROM till_session WHERE status = 'open'"))[0]!.n;
const movements = async () => (await query<{ n: number }>("SELECT COUNT(*) AS n FROM cash_movement WHERE kind <> 'float'"))[0]!.n;
/** What the screen says it read. */
const readNotice = () => textNow(page.locator(".notice-amber"));
const counts = () => page.locator(".denominations input").evaluateAll((fields) => fields.map((f) => (f as HTMLInputElement).value).join(" "));
/** A person's typing: each key well apart from the last, never a burst. */
const typeByHand = (text: string) => page.keyboard.type(text, { delay: 120 });
/** Between a reader's two taps of one badge. */
const pause = (ms: number) => new Promise((r) => setTimeout(r, ms));
const doneBadges = () => lane.dialog("Sale complete").locator(".badge").allTextContents();
const READ_ON_PAYMENT = "A scan was read: finish the payment first.";
/** Marks the toasts shown so far; `newToast` reads only one raised after. */
const markToasts = () => page.evaluate(() => document.querySelectorAll(".toast").forEach((t) => t.setAttribute("data-earlier", "")));
const newToast = () => textNow(page.locator(".toast:not([data-earlier])"));

/** Tab until the focused control's text starts so; a dozen presses at the most. */
async function tabTo(start: string) {
  for (let i = 0; i < 12 && !(await lane.focused())?.startsWith(start); i++) await page.keyboard.press("Tab");
  expect(await lane.focused()).toMatch(new RegExp(`^${start}`));
}

showPageOnFailure(() => page, () => readFileSync(host.logFile, "utf8").split("\n"));

describe("keyboard and badge", () => {
  test("a badge tapped twice, another cashier's badge and a scan on the open-shift screen open no till and say what was read; a count typed by hand and Enter open it", async () => {
    await page.goto(`${host.base}/?token=${host.token}`);
    await lane.shown("Sign in", 30000);
    await lane.blur();
    await readerScan(page, "0BADBADB");
    await expect.poll(() => textNow(page.getByRole("alert"))).toBe("Employee number or badge not recognised.");
    // Tapped twice, as a cashier does when the first tap seems to do nothing.
    await readerScan(page, CASHIER_BADGE);
    await pause(400);
    await readerScan(page, CASHIER_BADGE);
    await lane.shown("Open shift");
    expect(await lane.focused()).toBe("GH₵200 count");
    const float = "0 0 4 0 10 0 0 20 0 0 0 0 0";
    const openButton = () => textNow(lane.button(/^Open shift with/));
    for (const [code, said] of [
      [CASHIER_BADGE, "A badge was read. To change cashier, log out first."],
      [OTHER_CASHIER_BADGE, "A badge was read. To change cashier, log out first."],
      [demoEan13(0), "A scan was read: open the shift first."],
      [CASHIER_BADGE, "A badge was read. To change cashier, log out first."],
    ] as const) {
      await readerScan(page, code);
      await expect.poll(readNotice).toBe(said);
      expect(await counts()).toBe(float);
      expect(await openButton()).toBe("Open shift with GH₵320.00");
      expect(await lane.focused()).toBe("GH₵200 count");
      expect(await openTills()).toBe(0);
      if (code === demoEan13(0)) await page.screenshot({ path: `${shots}open-shift-scan-read-1366.png` });
    }
    // A burst the page fell behind on: its first keys, typed into the count, are more pieces than a
    // drawer holds and refused; once the rest shows it was a scan, the refusal goes with them.
    const refusal = () => page.locator(".denominations .alert").count();
    await page.getByLabel("GH₵200 count").selectText();
    await readerScan(page, demoEan13(0), { after: 8, handedBack: () => expect.poll(refusal).toBe(1) });
    await expect.poll(readNotice).toBe("A scan was read: open the shift first.");
    expect(await refusal()).toBe(0);
    expect(await counts()).toBe(float);
    expect(await lane.focused()).toBe("GH₵200 count");
    // Tab goes from count to count, past the touch keys. A count is read as typed: 5,50 or 2.5
    // notes or -5 is no count, said as such, the button shows no total, and neither Enter nor the
    // button opens the till on it; "+" puts the count back. A count typed by hand takes Enter at once.
    await page.keyboard.press("Tab");
    expect(await lane.focused()).toBe("GH₵100 count");
    const hundreds = page.getByLabel("GH₵100 count");
    for (const typed of ["5,50", "2.5", "-5"]) {
      await hundreds.selectText();
      await typeByHand(typed);
      await expect.poll(() => textNow(lane.dialog("Open shift").getByRole("alert"))).toBe("Enter the pieces of each note or coin as a whole number up to 9,999.");
      expect(await hundreds.inputValue()).toBe(typed);
      await expect.poll(openButton).toBe("Open shift with —");
      expect(await lane.button(/^Open shift with/).isDisabled()).toBe(true);
      await page.keyboard.press("Enter");
    }
    await page.screenshot({ path: `${shots}open-shift-count-refused-1366.png` });
    // The count is the last text the reader took, the 2 typed on the way to 2.5: "+" makes it 3.
    await lane.button("One more GH₵100").click();
    expect(await hundreds.inputValue()).toBe("3");
    expect(await lane.dialog("Open shift").getByRole("alert").count()).toBe(0);
    expect(await openButton()).toBe("Open shift with GH₵620.00");
    expect(await openTills()).toBe(0);
    await hundreds.selectText();
    await typeByHand("2");
    await page.keyboard.press("Enter");
    await lane.ready();
    expect(await query("SELECT opening_float FROM till_session WHERE status = 'open'")).toEqual([{ opening_float: 52000 }]);
  });

  test("a Code 128 scan with capitals, Shift pressed around each, is one scan during a sale", async () => {
    await lane.burst(demoEan13(1));
    await expect.poll(lane.rows).toBe(1);
    await lane.burst(RICE_LABEL);
    await expect.poll(lane.rows).toBe(2);
    expect(await page.locator(".ledger-row .name").allTextContents()).toContain("Jasmine Rice 5kg");
    expect(await page.locator(".entry-text").count()).toBe(0);
  });

  test("Enter in the wallet number sends the request; a second Enter does not cancel it; the chip shows the amount asked for", async () => {
    const total = await bigFigure();
    await page.keyboard.press("F9");
    await lane.shown("Take payment");
    await lane.dialog("Take payment").getByRole("button", { name: /^Mobile Money/ }).click();
    await lane.shown("Mobile Money");
    await lane.record();
    await page.getByLabel("Customer's mobile money number").fill("0241234567");
    await page.keyboard.press("Enter");
    await lane.shown("Waiting for mobile money approval");
    await expect.poll(() => textNow(page.locator(".tender-chip"))).toBe(`Mobile Money ${total} · pending`);
    await page.screenshot({ path: `${shots}momo-waiting-1366.png` });
    expect(await lane.focused()).not.toMatch(/^Cancel/);
    // The cashier presses again, as nothing seemed to happen; the approval must still come through.
    await page.keyboard.press("Enter");
    await lane.shown("Sale complete");
    const { toasts, dialogs } = await lane.seen();
    expect(toasts.filter((t) => t.includes("Cancelling"))).toEqual([]);
    expect(dialogs.map((d) => d.label).filter((label) => label !== "Working")).toEqual(["Mobile Money", "Waiting for mobile money approval", "Sale complete"]);
    expect(await lane.focused()).toMatch(/^Next customer/);
    await page.keyboard.press("Enter");
    await lane.ready();
  });

  test("a held Enter opens the tender step and no more; a held Enter on the cash step completes the sale and no more", async () => {
    await lane.burst(demoEan13(0));
    await expect.poll(lane.rows).toBe(1);
    await page.keyboard.down("Enter");
    await lane.shown("Take payment");
    await page.keyboard.down("Enter");
    await page.keyboard.down("Enter");
    await page.keyboard.up("Enter");
    expect(await lane.dialog("Take payment").count()).toBe(1);
    expect(await lane.focused()).toMatch(/^Exact /);

    // Enter on "Other cash" opens the cash step; the key that moved there presses nothing in it.
    await tabTo("Other cash");
    await page.keyboard.press("Enter");
    await lane.shown("Cash received");
    expect(await lane.focused()).toBe("7");
    expect(await lane.dialog("Cash received").locator(".due").textContent()).toBe("GH₵0.00");
    // A scan here is no amount: the step says it was read, and its Enter takes no payment.
    await readerScan(page, demoEan13(1));
    await expect.poll(() => textNow(page.locator(".toast"))).toBe("A scan was read: finish the payment first.");
    await page.screenshot({ path: `${shots}cash-step-scan-read-1366.png` });
    expect(await lane.dialog("Cash received").locator(".due").textContent()).toBe("GH₵0.00");
    expect(await lane.rows()).toBe(1);
    await page.keyboard.type("50000", { delay: 120 });
    await expect.poll(() => textNow(lane.dialog("Cash received").locator(".due"))).toBe("GH₵500.00");
    await page.keyboard.down("Enter");
    await lane.shown("Sale complete");
    await page.keyboard.down("Enter");
    await page.keyboard.down("Enter");
    await page.keyboard.up("Enter");
    expect(await lane.dialog("Sale complete").count()).toBe(1);
    // The change to give holds the focus: Next customer is a Tab away.
    expect(await lane.focused()).toMatch(/^Change to give/);
    await tabTo("Next customer");
    expect(await lane.focused()).toMatch(/^Next customer/);

    // Enter on "Card terminal" opens the outside payment with its reference empty and focused.
    await page.keyboard.press("Enter");
    await lane.ready();
    await lane.burst(demoEan13(0));
    await page.keyboard.press("F9");
    await lane.shown("Take payment");
    await tabTo("Card terminal");
    await page.keyboard.press("Enter");
    await lane.shown("Payment outside the till");
    const reference = page.getByPlaceholder("e.g. 004512");
    expect(await reference.evaluate((el) => el === document.activeElement)).toBe(true);
    expect(await reference.inputValue()).toBe("");
    await lane.dialog("Payment outside the till").getByRole("button", { name: "Back" }).click();
    await lane.dialog("Take payment").getByRole("button", { name: /^Exact / }).click();
    await lane.shown("Sale complete");
    await lane.button(/^Next customer/).click();
    await lane.ready();
  });

  test("a burst the page fell behind on is read whole: its first keys stay in neither the entry nor the cash amount, and its Enter confirms no cash", async () => {
    const entry = () => textNow(page.locator(".entry-text"));
    const cashShown = () => textNow(lane.dialog("Cash received").locator(".due"));
    const item = demoEan13(0);
    await readerScan(page, item, { after: 3, handedBack: () => expect.poll(entry).toBe(item.slice(0, 3)) });
    await expect.poll(lane.rows).toBe(1);
    expect(await page.locator(".entry-text").count()).toBe(0);

    await page.keyboard.press("F9");
    await lane.dialog("Take payment").getByRole("button", { name: /^Other cash/ }).click();
    await lane.shown("Cash received");
    // Eight digits typed as cash, five left with the Enter: too few to be a scan on their own.
    await markToasts();
    await readerScan(page, demoEan13(1), { after: 8, handedBack: () => expect.poll(cashShown).not.toBe("GH₵0.00") });
    await expect.poll(() => newToast()).toBe(READ_ON_PAYMENT);
    expect(await cashShown()).toBe("GH₵0.00");
    expect(await lane.dialog("Sale complete").count()).toBe(0);
    expect(await lane.rows()).toBe(1);
    await page.keyboard.press("Escape");
    await lane.gone("Cash received");
    await page.keyboard.press("F9");
    await lane.dialog("Take payment").getByRole("button", { name: /^Exact / }).click();
    await lane.shown("Sale complete");
    await lane.button(/^Next customer/).click();
    await lane.ready();
  });

  test("on each payment step a scan enters nothing and says it was read, wherever the focus is in the step; a reference typed by hand and Enter still record", async () => {
    await lane.burst(demoEan13(0));
    await page.keyboard.press("F9");
    await lane.shown("Take payment");
    const scanOn = async (step: string) => {
      await markToasts();
      await readerScan(page, demoEan13(1));
      await expect.poll(() => newToast()).toBe(READ_ON_PAYMENT);
      expect(await lane.dialog(step).count()).toBe(1);
      expect(await lane.rows()).toBe(1);
      expect(await page.locator(".tender-chip").count()).toBe(0);
    };
    await scanOn("Take payment");

    await tabTo("Card terminal");
    await page.keyboard.press("Enter");
    await lane.shown("Payment outside the till");
    const reference = page.getByPlaceholder("e.g. 004512");
    expect(await reference.evaluate((el) => el === document.activeElement)).toBe(true);
    await scanOn("Payment outside the till");
    expect(await reference.inputValue()).toBe("");
    await page.screenshot({ path: `${shots}outside-payment-scan-read-1366.png` });

    await lane.dialog("Payment outside the till").getByRole("button", { name: "Back" }).click();
    await lane.dialog("Take payment").getByRole("button", { name: /^Mobile Money/ }).click();
    await lane.shown("Mobile Money");
    const wallet = page.getByLabel("Customer's mobile money number");
    await wallet.click();
    await scanOn("Mobile Money");
    expect(await wallet.inputValue()).toBe("");

    await lane.dialog("Mobile Money").getByRole("button", { name: "Back" }).click();
    await tabTo("Card terminal");
    await page.keyboard.press("Enter");
    await lane.shown("Payment outside the till");
    await typeByHand("004512");
    await expect.poll(() => reference.inputValue()).toBe("004512");
    await page.keyboard.press("Enter");
    await lane.shown("Sale complete");
    await lane.button(/^Next customer/).click();
    await lane.ready();
  });

  test("a scan while the sale finishes is answered, adds nothing, and the sale finishes as it was", async () => {
    await lane.burst(demoEan13(0));
    await expect.poll(lane.rows).toBe(1);
    // The sale's write waits, as on a slow disk: "Working" stays on screen meanwhile.
    const saving = await holdRequests(page, "/api/db/batch", "INSERT INTO sale (");
    await page.keyboard.press("F9");
    await lane.shown("Take payment");
    await page.keyboard.press("Enter");
    await saving.reached;
    await lane.shown("Working");
    await markToasts();
    await readerScan(page, demoEan13(1));
    await expect.poll(() => newToast()).toBe("A scan was read: nothing was added. Scan again once the lane is ready.");
    await page.screenshot({ path: `${shots}working-scan-read-1366.png` });
    await saving.release();
    await lane.shown("Sale complete");
    expect(await lane.rows()).toBe(1);
    await lane.button(/^Next customer/).click();
    await lane.ready();
  });

  test("the done step without a printer says nothing was printed; Reprint says so again, and the log keeps it", async () => {
    await lane.burst(demoEan13(2));
    await page.keyboard.press("F9");
    await lane.shown("Take payment");
    await page.keyboard.press("Enter");
    await lane.shown("Sale complete");
    expect(await doneBadges()).toContain("No receipt printer");
    expect(await doneBadges()).not.toContain("Receipt printed");
    await page.screenshot({ path: `${shots}done-no-printer-1366.png` });
    await markToasts();
    await lane.dialog("Sale complete").getByRole("button", { name: "Reprint" }).click();
    await expect.poll(() => newToast()).toBe("No receipt printer: use the A4 copy");
    await page.screenshot({ path: `${shots}done-no-printer-reprint-1366.png` });
    const receiptNo = /Receipt (\S+)/.exec((await textNow(lane.dialog("Sale complete").locator("p").first())) ?? "")?.[1];
    await expect
      .poll(() => readFileSync(host.logFile, "utf8"))
      .toContain(`[WARN] ui: reprint of receipt ${receiptNo}: No receipt printer (hardware.printer in lane.config.json), nothing was printed\n`);
    expect(await doneBadges()).toContain("No receipt printer");
    expect(await lane.dialog("Sale complete").getByRole("button", { name: /^A4 copy \/ PDF/ }).count()).toBe(1);
    await lane.button(/^Next customer/).click();
    await lane.ready();
  });

  test("a badge burst at the lock screen neither unlocks it nor reaches the sale", async () => {
    await page.keyboard.press("F10");
    await lane.shown("Shift menu");
    await lane.button(/^Lock screen/).click();
    await lane.shown("Screen locked");
    await lane.blur();
    await lane.burst(CASHIER_BADGE);
    await lane.burst(demoEan13(0));
    // A wrong PIN is answered on the lock screen after the bursts: the badge left it locked.
    await lane.pad("0000", "Unlock", "Screen locked");
    await expect.poll(() => textNow(lane.dialog("Screen locked").getByRole("alert"))).toBe("Wrong PIN");
    await lane.pad("7639", "Unlock", "Screen locked");
    await lane.gone("Screen locked");
    await lane.button("Back to till").click();
    expect(await lane.rows()).toBe(0);
  });

  test("the back-office sign-in takes a supervisor's badge burst with nothing focused, and the sale beneath gets nothing", async () => {
    // A toast of an earlier step has gone first: any toast after the burst is the sale's.
    await expect.poll(() => page.locator(".toast").count()).toBe(0);
    await page.keyboard.press("F10");
    await lane.button(/^Back office/).click();
    await lane.shown("Back office sign-in");
    await lane.blur();
    await lane.burst(SUPERVISOR_BADGE);
    await lane.shown("Back office");
    await expect.poll(() => page.getByText("Signed in: Naru · every change is audited").count()).toBe(1);
    await lane.button("Sign out & close").click();
    expect(await lane.rows()).toBe(0);
    expect(await page.locator(".toast").count()).toBe(0);
  });

  test("with the shift menu open, a scan and the lane's keys do not reach the sale beneath", async () => {
    await page.keyboard.press("F10");
    await lane.shown("Shift menu");
    await lane.blur();
    await lane.burst(demoEan13(0));
    await page.keyboard.type("12");
    await page.keyboard.press("F9");
    await lane.button("Back to till").click();
    await lane.gone("Shift menu");
    // A digit typed now reaches the entry: had anything typed over the menu reached it, it would show too.
    await page.keyboard.type("7");
    await expect.poll(() => textNow(page.locator(".entry-text"))).toBe("7");
    expect(await lane.dialog("Take payment").count()).toBe(0);
    expect(await lane.rows()).toBe(0);
    await page.keyboard.press("Escape");
    await expect.poll(() => page.locator(".entry-text").count()).toBe(0);
  });
});

describe("cash movements", () => {
  test("a burst in the amount types nothing and says what was read; a form left unrecorded is not the next one's; a supervisor's badge lands in the approval; Enter records", async () => {
    const before = await movements();
    const amount = page.getByLabel("Amount (GH₵)");
    const reason = page.getByLabel(/^Reason/);
    const approval = page.getByLabel(/^Supervisor approval/);
    const fields = async () => [await amount.inputValue(), await reason.inputValue(), await approval.inputValue()];
    await page.keyboard.press("F10");
    await lane.button(/^Paid in/).click();
    await amount.click();
    await readerScan(page, demoEan13(0));
    await expect.poll(readNotice).toBe("A scan was read: nothing was entered. Type the amount by hand.");
    expect(await fields()).toEqual(["", "", ""]);
    await typeByHand("50");
    await reason.click();
    await typeByHand("change");
    // Left with Back: the next movement opens empty.
    await lane.button("Back").click();
    await lane.button(/^Cash drop/).click();
    expect(await fields()).toEqual(["", "", ""]);
    expect(await readNotice()).toBeNull();

    // Over the cashier's limit: Enter in the amount asks a supervisor, whose badge lands in the approval.
    await amount.click();
    await typeByHand("1500");
    await page.keyboard.press("Enter");
    await expect.poll(() => textNow(page.getByRole("alert"))).toBe("A supervisor must approve: enter their code:PIN or tap their badge.");
    // Another cashier's badge: her limit is below the amount, and the approval stays empty.
    await readerScan(page, OTHER_CASHIER_BADGE);
    await expect.poll(readNotice).toBe("A cashier's badge was read (Orvi): a cashier cannot approve this.");
    expect(await fields()).toEqual(["1500", "", ""]);
    await readerScan(page, SUPERVISOR_BADGE);
    await expect.poll(readNotice).toBe("A badge was read into Supervisor approval: check the amount, then press Record.");
    expect(await fields()).toEqual(["1500", "", SUPERVISOR_BADGE]);
    expect(await textNow(page.locator(".badge-holder"))).toBe("Badge of Naru (supervisor)");
    expect(await page.getByRole("alert").count()).toBe(0);
    expect(await movements()).toBe(before);
    await page.screenshot({ path: `${shots}cash-drop-badge-read-1366.png` });
    await page.keyboard.press("Enter");
    await expect.poll(() => page.getByText("Cash drop of GH₵1,500.00 recorded.").count()).toBe(1);
    expect(await query("SELECT kind, amount, approved_by FROM cash_movement WHERE kind <> 'float' ORDER BY at DESC LIMIT 1")).toEqual([
      { kind: "drop", amount: 150000, approved_by: "emp-naru" },
    ]);
    expect(await movements()).toBe(before + 1);
    await lane.button("Back to till").click();
    await lane.gone("Shift menu");
  });

  test("an amount is read as typed: Paid in 5,50, 0,500 or 00,500 typed by hand is refused, saying what the field takes, and nothing is recorded", async () => {
    const before = await movements();
    const amount = page.getByLabel("Amount (GH₵)");
    await page.keyboard.press("F10");
    await lane.button(/^Paid in/).click();
    // A decimal comma never grows an amount: not GH₵550.00, nor GH₵500.00.
    for (const typed of ["5,50", "0,500", "00,500"]) {
      await amount.fill("");
      await amount.click();
      await typeByHand(typed);
      await expect.poll(() => amount.inputValue()).toBe(typed);
      await page.keyboard.press("Enter");
      await expect.poll(() => textNow(lane.dialog("Shift menu").getByRole("alert"))).toBe("Enter an amount up to GH₵1,000,000.00 with at most two decimals.");
      expect(await amount.inputValue()).toBe(typed);
    }
    expect(await movements()).toBe(before);
    await page.screenshot({ path: `${shots}paid-in-refused-1366.png` });
    await lane.button("Back").click();
    await lane.button("Back to till").click();
    await lane.gone("Shift menu");
  });
});

describe("a serial scale that answers only when asked", () => {
  test("three weighed items in a row, each placed after the last was taken off", async () => {
    const cfg = await host.call<Record<string, any>>("/api/hal/lane_config");
    cfg.hardware.scale = { type: "serial", path: scale.path, baudRate: 9600 };
    // Unanswered mobile money gives up soon, for the parked sale below.
    cfg.payments.momoTimeoutSeconds = 4;
    // A page may not change the devices: the store edits the file.
    host.writeConfig(cfg);
    await page.reload();
    await lane.shown("Sign in", 30000);
    await lane.burst(CASHIER_BADGE);
    // Picked alone (-t), it finds no till open: the shift opens on the float the screen offers.
    if ((await openTills()) === 0) {
      await lane.shown("Open shift");
      await page.keyboard.press("Enter");
    }
    await lane.ready();

    const weighTomatoes = async () => {
      await page.keyboard.type("4664", { delay: 120 });
      await page.keyboard.press("Enter");
      await lane.shown("Weigh item");
    };
    const weighed = (n: number) => expect.poll(lane.rows, { timeout: 10000 }).toBe(n);
    /** The platter emptied, and the lane told so: it asks until it reads zero. */
    const takenOff = async () => {
      const zero = "S S 0.000 kg";
      const told = scale.answered(zero);
      scale.set(zero);
      await told;
    };

    // The first item is placed once the scale asks for it.
    await weighTomatoes();
    scale.set("S S 1.250 kg");
    await weighed(1);
    // Taken off, and the next one placed before its code is typed.
    await takenOff();
    scale.set("S S 0.700 kg");
    await weighTomatoes();
    await weighed(2);
    // Taken off, code typed, then placed.
    await takenOff();
    await weighTomatoes();
    scale.set("S S 0.400 kg");
    await weighed(3);
    const qty = await page.locator(".ledger-row").allTextContents();
    expect(qty.map((row) => row.match(/\d\.\d{3} kg/)?.[0])).toEqual(["1.250 kg", "0.700 kg", "0.400 kg"]);

    // An item left on the platter is still not sold twice; once it is taken off, Enter weighs again.
    await weighTomatoes();
    await expect.poll(() => textNow(lane.dialog("Weigh item").getByRole("alert"))).toBe("Clear the scale, then place the item again.");
    expect(await lane.rows()).toBe(3);
    await expect.poll(lane.focused).toBe("Retry");
    await takenOff();
    // The dialog's live weight says when the lane itself has read the empty platter.
    await expect.poll(() => textNow(lane.dialog("Weigh item").locator(".due")), { timeout: 10000 }).toBe("0.000 kg");
    await page.keyboard.press("Enter");
    await expect.poll(() => lane.dialog("Weigh item").getByText("Waiting for a steady weight…").count()).toBe(1);
    scale.set("S S 0.300 kg");
    await weighed(4);
    expect(await page.locator(".ledger-row").last().textContent()).toContain("0.300 kg");
  });
});

describe("the pending-payments screen", () => {
  test("a parked sale is chosen from the keyboard", async () => {
    await lane.button("Demo tools").click();
    await lane.button("No response").click();
    await lane.button("Close").click();
    await page.keyboard.press("F9");
    await lane.dialog("Take payment").getByRole("button", { name: /^Mobile Money/ }).click();
    await page.getByLabel("Customer's mobile money number").fill("0241234567");
    await page.keyboard.press("Enter");
    await lane.shown("Payment result unknown", 30000);
    expect(await lane.focused()).toMatch(/^Park sale/);
    // A burst settles nothing, wherever the focus is: with the supervisor's field focused a scan is
    // not typed in, and a supervisor's badge fills the field for the step's own buttons.
    const unknown = lane.dialog("Payment result unknown");
    const credential = unknown.getByLabel("Supervisor code:PIN or badge");
    await credential.click();
    await markToasts();
    await readerScan(page, demoEan13(1));
    await expect.poll(() => newToast()).toBe("A scan was read: tap a supervisor's badge or type code:PIN.");
    expect(await credential.inputValue()).toBe("");
    await markToasts();
    await readerScan(page, SUPERVISOR_BADGE);
    await expect.poll(() => textNow(unknown.locator(".badge-holder"))).toBe("Badge of Naru (supervisor)");
    expect(await credential.inputValue()).toBe(SUPERVISOR_BADGE);
    expect(await newToast()).toBe("A badge was read into Supervisor approval: confirm what happened to the payment.");
    expect(await unknown.count()).toBe(1);
    await page.screenshot({ path: `${shots}unknown-payment-badge-read-1366.png` });
    await lane.button(/^Park sale/).click();
    await lane.ready();
    await page.locator(".banner").getByRole("button", { name: "Open" }).click();
    await expect.poll(() => page.locator(".pending-list tbody tr").count()).toBe(1);
    const focusedTag = () => page.evaluate(() => document.activeElement?.tagName);
    for (let i = 0; i < 4 && (await focusedTag()) !== "TR"; i++) await page.keyboard.press("Tab");
    expect(await focusedTag()).toBe("TR");
    await page.keyboard.press("Enter");
    await expect.poll(() => page.getByRole("button", { name: /^Check now/ }).count()).toBe(1);
  });
});

describe("after the Z close", () => {
  test("the cashier logs out from the open-shift screen and another cashier's badge opens the next shift", async () => {
    await page.getByRole("region", { name: "Pending payments" }).getByRole("button", { name: "Close", exact: true }).click();
    await page.keyboard.press("F10");
    await lane.shown("Shift menu");
    await lane.button(/^Close shift/).click();
    // A badge or a scan in a count is no count, and its Enter submits nothing.
    await page.getByLabel("GH₵200 count").click();
    for (const [code, said] of [
      [OTHER_CASHIER_BADGE, "A badge was read: submit the count first. A supervisor signs off after."],
      [demoEan13(0), "A scan was read: nothing was counted. Count the drawer by hand."],
    ] as const) {
      await readerScan(page, code);
      await expect.poll(readNotice).toBe(said);
      expect(await counts()).toBe("0 0 0 0 0 0 0 0 0 0 0 0 0");
      expect(await textNow(lane.button(/^Submit count/))).toBe("Submit count GH₵0.00");
    }
    await page.screenshot({ path: `${shots}close-count-scan-read-1366.png` });
    // Typed by hand, Enter submits; a supervisor's badge with nothing focused signs the difference off.
    await page.getByLabel("GH₵200 count").selectText();
    await typeByHand("1");
    await page.keyboard.press("Enter");
    await expect.poll(() => page.getByText("Count differs from expected").count()).toBe(1);
    // A burst signs nothing off. A scan and the cashier's own badge are told; another cashier's badge
    // (the next cashier tapping in) goes into the approval with her name, and the button closes.
    await lane.blur();
    for (const [code, said] of [
      [demoEan13(0), "A scan was read: tap a supervisor's badge or type code:PIN."],
      [CASHIER_BADGE, "Your own badge was read: you cannot approve your own request."],
      [OTHER_CASHIER_BADGE, "A badge was read into Supervisor approval: press Approve and close."],
    ] as const) {
      await readerScan(page, code);
      await expect.poll(readNotice).toBe(said);
      expect(await openTills()).toBe(1);
      expect(await page.getByText("Count differs from expected").count()).toBe(1);
    }
    expect(await page.getByLabel("Supervisor code:PIN or badge").inputValue()).toBe(OTHER_CASHIER_BADGE);
    expect(await textNow(page.locator(".badge-holder"))).toBe("Badge of Orvi (cashier)");
    await page.screenshot({ path: `${shots}close-approval-badge-read-1366.png` });
    await lane.button("Approve and close").click();
    await expect.poll(() => lane.button("Done").count()).toBe(1);
    expect(await query("SELECT counted_cash, variance_approved_by FROM till_session WHERE status = 'closed'")).toEqual([
      { counted_cash: 20000, variance_approved_by: "emp-orvi" },
    ]);
    await lane.button("Done").click();
    await lane.shown("Open shift");
    expect(await page.getByText("Sefi, count the opening float in the drawer.").count()).toBe(1);
    await page.screenshot({ path: `${shots}open-shift-after-close-1366.png` });
    await lane.button("Log out").click();
    await lane.shown("Sign in");
    await lane.blur();
    await lane.burst(OTHER_CASHIER_BADGE);
    await lane.shown("Open shift");
    expect(await page.getByText("Orvi, count the opening float in the drawer.").count()).toBe(1);
    await page.keyboard.press("Enter");
    await lane.ready();
    expect(await page.locator(".lane-id small").textContent()).toBe("Cashier Orvi");
  });

  test("a log-out from the shift menu leaves no menu open for the next cashier", async () => {
    await page.keyboard.press("F10");
    await lane.shown("Shift menu");
    await lane.button(/^Log out/).click();
    await lane.shown("Sign in");
    await lane.blur();
    await lane.burst(OTHER_CASHIER_BADGE);
    await lane.ready();
    expect(await lane.dialog("Shift menu").count()).toBe(0);
  });
});
