// A manager's typing in the back office with real keys in Chromium: every key goes into its field
// as it comes, whether a click or Tab follows at once; each field's length limit holds for typed,
// pasted and held keys, and a save stores what the field shows; Ctrl+Z undoes typing; a reader's
// burst is still taken back out with its notice.
import { readFileSync } from "node:fs";
import type { Browser, Locator, Page } from "playwright-core";
import { afterAll, beforeAll, expect, test } from "vitest";
import { startHost, type RunningHost } from "./host";
import { launchChromium } from "./support/browser";
import { json, startFakeSupportService, type FakeSupportService } from "./support/fakeSupportService";
import { lanePage } from "./support/lanePage";
import { paced } from "./support/pace";
import { readerScan } from "./support/readerKeys";
import { showPageOnFailure } from "./support/showPageOnFailure";
import { textNow } from "./support/textNow";
import { holdKey, pasteOver, recordTyping } from "./support/typingKeys";

let host: RunningHost;
let support: FakeSupportService;
let browser: Browser;
let page: Page;
let lane: ReturnType<typeof lanePage>;
let typing: Awaited<ReturnType<typeof recordTyping>>;

beforeAll(async () => {
  host = await startHost();
  support = await startFakeSupportService();
  support.answer((req, res) => json(200, req.path === "/v1/tickets" ? { id: 7 } : { unread: 0, announcements: [] })(req, res));
  browser = await launchChromium();
  page = await (await browser.newContext({ viewport: { width: 1366, height: 768 } })).newPage();
  lane = lanePage(page);
  const limit = { timeout: paced(120000) };
  await page.goto(`${host.base}/?token=${host.token}`, limit);
  await lane.dialog("Sign in").waitFor(limit);
  host.writeConfig({ ...(await host.call<Record<string, unknown>>("/api/hal/lane_config")), controlCentre: { url: support.base, share: false } });
  await page.reload(limit);
  await lane.dialog("Sign in").waitFor(limit);
  await lane.pad("999", "Next");
  await lane.pad("7294", "Sign in");
  await lane.button(/^Open shift with/).click();
  await page.getByText("Ready for the next customer").waitFor(limit);
  await page.keyboard.press("F10");
  await lane.dialog("Shift menu").getByRole("button", { name: /^Back office/ }).click();
  await lane.dialog("Back office sign-in").waitFor(limit);
  // The sign-in is a field under the reader's detector too: typed by hand, it signs in.
  await page.keyboard.type("999:7294", { delay: 60 });
  await page.keyboard.press("Enter");
  await lane.dialog("Back office").waitFor(limit);
  typing = await recordTyping(page);
});
afterAll(async () => {
  await browser?.close();
  await host?.stop();
  await support?.close();
});

showPageOnFailure(() => page, () => readFileSync(host.logFile, "utf8").split("\n"));

const query = <T>(sql: string, params: unknown[] = []) => host.call<T[]>("/api/db/query", { sql, params });
const editor = (name: "Product editor" | "Employee editor") => page.getByRole("region", { name });
const shots = new URL("../../build/screenshots/", import.meta.url).pathname;

async function section(name: string) {
  await page.getByRole("navigation", { name: "Back office sections" }).getByRole("button", { name: new RegExp(`^${name}`) }).click();
}

/** The demo's rice open in the product editor. */
async function riceOpened() {
  await section("Products & prices");
  await page.getByLabel("Search products").fill("Jasmine");
  await page.getByRole("row", { name: /Jasmine Rice 5kg/ }).click();
  await expect.poll(() => editor("Product editor").getByLabel("Name", { exact: true }).inputValue()).toBe("Jasmine Rice 5kg");
}

/** The help panel's new message of the kind whose button's name starts as given. */
async function helpForm(kind: RegExp) {
  await section("Help");
  await lane.button("New message").click();
  await page.getByRole("radio", { name: kind }).click();
}

async function newEmployee() {
  await section("Staff");
  await lane.button("New employee").click();
  await expect.poll(() => textNow(editor("Employee editor").locator("h3"))).toBe("New employee");
}

const PROBLEM = /^Report a problem/;
const REVIEW = /^Rate Varnetica POS/;
const PROBLEM_TEXT = "What happened? What were you doing at the time?";
const REVIEW_TEXT = "What do you like, and what could be better? (optional)";
const CONTACT = "Your name and phone (so Varnetica can call you back)";

/** The notes since the last call are the text growing a key at a time: each key was in before the next went down. */
const eachKeyIn = (text: string) => Array.from({ length: text.length }, (_, i) => text.slice(0, i));

test("a PIN, a number and a price typed at 40, 60 and 80 ms a key, each followed at once by a click on the next field or by Tab, end whole in their own fields, each key in before the next", async () => {
  const staff = editor("Employee editor");
  const product = editor("Product editor");
  const pairs: Array<{ open(): Promise<void>; first: Locator; then: Locator; texts: [string, string] }> = [
    { open: newEmployee, first: staff.getByLabel("PIN", { exact: true }), then: staff.getByLabel("Repeat PIN"), texts: ["547548", "119417"] },
    { open: newEmployee, first: staff.getByLabel("Employee number"), then: staff.getByLabel("First name"), texts: ["899284", "Akosua"] },
    { open: riceOpened, first: product.getByLabel("Selling price (GH₵, tax incl.)"), then: product.getByLabel("Cost price (GH₵)"), texts: ["112.50", "97.25"] },
  ];
  for (const { open, first, then, texts } of pairs) {
    await open();
    for (const delay of [40, 60, 80]) {
      for (const move of ["click", "Tab"] as const) {
        await first.fill("");
        await then.fill("");
        await first.focus();
        await typing.typedSoFar();
        await page.keyboard.type(texts[0], { delay });
        if (move === "click") await then.click();
        else await page.keyboard.press("Tab");
        await page.keyboard.type(texts[1], { delay });
        const round = `${texts[0]} at ${delay} ms, then ${move}`;
        expect({ round, first: await first.inputValue(), then: await then.inputValue() }).toEqual({ round, first: texts[0], then: texts[1] });
        expect(await typing.typedSoFar()).toEqual([...eachKeyIn(texts[0]), ...eachKeyIn(texts[1])]);
      }
    }
    if (open === newEmployee) await page.screenshot({ path: `${shots}backoffice-staff-typed-1366.png` });
  }
});

test("a rename, Save and at once a click on another product's row, as a quick manager does: the rename is kept and the other product opens as it was, three times", async () => {
  await section("Products & prices");
  await page.getByLabel("Search products").fill("Ba");
  const product = editor("Product editor");
  const name = product.getByLabel("Name", { exact: true });
  const soap = page.getByRole("row", { name: /Bar Soap 200g/ });
  const soapRow = () => query("SELECT * FROM product WHERE id = 'soap'");
  const soapBefore = await soapRow();
  for (let i = 1; i <= 3; i++) {
    await page.getByRole("row", { name: /Bananas/ }).click();
    await expect.poll(() => name.inputValue()).toMatch(/^Bananas/);
    await name.focus();
    await page.keyboard.press("Control+A");
    await page.keyboard.type(`Bananas Ripe ${i}`, { delay: 40 });
    await product.getByRole("button", { name: "Save", exact: true }).click();
    await soap.click();
    await expect.poll(() => name.inputValue()).toBe("Bar Soap 200g");
    await expect.poll(() => query("SELECT name FROM product WHERE id = 'banana'")).toEqual([{ name: `Bananas Ripe ${i}` }]);
    expect(await soapRow()).toEqual(soapBefore);
  }
});

test("every length-limited field holds its limit typed, pasted and held, and what it shows is what is saved or sent", async () => {
  const staff = editor("Employee editor");
  const product = editor("Product editor");
  const fields: Array<{ open(): Promise<void>; field: () => Locator; limit: number; ch: string }> = [
    { open: newEmployee, field: () => staff.getByLabel("Employee number"), limit: 6, ch: "7" },
    { open: newEmployee, field: () => staff.getByLabel("PIN", { exact: true }), limit: 8, ch: "5" },
    { open: newEmployee, field: () => staff.getByLabel("Repeat PIN"), limit: 8, ch: "5" },
    { open: riceOpened, field: () => product.getByLabel("Minimum age"), limit: 2, ch: "1" },
    { open: riceOpened, field: () => product.getByLabel("Receipt name (24)"), limit: 24, ch: "g" },
    { open: () => section("Store details"), field: () => page.getByLabel("Store name"), limit: 40, ch: "a" },
    { open: () => section("Store details"), field: () => page.getByLabel("Message at the bottom of receipts"), limit: 120, ch: "e" },
    { open: () => helpForm(PROBLEM), field: () => page.getByLabel("Subject"), limit: 120, ch: "s" },
    { open: () => helpForm(PROBLEM), field: () => page.getByLabel(PROBLEM_TEXT), limit: 8000, ch: "w" },
    { open: () => helpForm(PROBLEM), field: () => page.getByLabel(CONTACT), limit: 120, ch: "k" },
    { open: () => helpForm(REVIEW), field: () => page.getByLabel(REVIEW_TEXT), limit: 4000, ch: "r" },
  ];
  for (const { open, field, limit, ch } of fields) {
    await open();
    const box = field();
    const name = await box.evaluate((el) => el.closest("label")?.firstChild?.textContent?.trim());
    const shown = async () => ({ name, length: (await box.inputValue()).length });
    // Three short of the limit, then six more keys.
    const short = ch.repeat(Math.max(0, limit - 3));
    await box.fill(short);
    await box.focus();
    await page.keyboard.type(ch.repeat(6));
    expect(await shown()).toEqual({ name, length: limit });
    await pasteOver(page, box, ch.repeat(limit + 5));
    expect(await shown()).toEqual({ name, length: limit });
    await box.fill(short);
    await box.focus();
    await holdKey(page, ch, 6);
    expect(await shown()).toEqual({ name, length: limit });
  }

  // Each filled to its limit by a paste past it, and saved.
  await riceOpened();
  const receiptName = "Rice Jasmine Premium 5kg Bag";
  await pasteOver(page, product.getByLabel("Receipt name (24)"), receiptName);
  await product.getByRole("button", { name: "Save" }).click();
  await expect.poll(() => textNow(product.getByRole("status"))).toBe("Saved. The till uses the new details immediately.");
  expect(await query("SELECT receipt_name FROM product WHERE id = 'rice5'")).toEqual([{ receipt_name: receiptName.slice(0, 24) }]);
  await page.screenshot({ path: `${shots}backoffice-receipt-name-limit-1366.png` });

  await section("Store details");
  const name = "Adom Fresh Market and Bakery, Kasoa Road Branch";
  const footer = "Goods sold cannot be exchanged after 7 days. ".repeat(3);
  await pasteOver(page, page.getByLabel("Store name"), name);
  await pasteOver(page, page.getByLabel("Message at the bottom of receipts"), footer);
  await page.screenshot({ path: `${shots}backoffice-store-limits-1366.png` });
  await page.getByRole("button", { name: "Save" }).click();
  await expect.poll(() => textNow(page.getByRole("status"))).toBe("Saved. New receipts and documents use these details.");
  expect(await query("SELECT name, receipt_footer FROM store")).toEqual([{ name: name.slice(0, 40), receipt_footer: footer.slice(0, 120).trim() }]);

  const sent = () => support.received.filter((r) => r.path === "/v1/tickets").map((r) => JSON.parse(r.body) as Record<string, string>);
  await helpForm(PROBLEM);
  await pasteOver(page, page.getByLabel("Subject"), "s".repeat(125));
  await pasteOver(page, page.getByLabel(PROBLEM_TEXT), "w".repeat(8005));
  await pasteOver(page, page.getByLabel(CONTACT), "k".repeat(125));
  await lane.button("Send to Varnetica").click();
  await expect.poll(() => sent().length).toBe(1);
  expect(sent()[0]).toMatchObject({ kind: "complaint", subject: "s".repeat(120), message: "w".repeat(8000), contact: "k".repeat(120) });
  // The panel goes on to the store's messages by itself.
  await expect.poll(() => page.getByText("No messages yet.").count()).toBe(1);
  await helpForm(REVIEW);
  await page.getByRole("radio", { name: "4 stars" }).click();
  await pasteOver(page, page.getByLabel(REVIEW_TEXT), "r".repeat(4005));
  await page.screenshot({ path: `${shots}backoffice-review-limit-1366.png` });
  await lane.button("Send to Varnetica").click();
  await expect.poll(() => sent().length).toBe(2);
  expect(sent()[1]).toMatchObject({ kind: "review", message: "r".repeat(4000) });

  // A problem's text stays when the kind changes to a review: past what a review holds, it is refused as it stands.
  await helpForm(PROBLEM);
  await pasteOver(page, page.getByLabel(PROBLEM_TEXT), "w".repeat(4100));
  await helpForm(REVIEW);
  await page.getByRole("radio", { name: "4 stars" }).click();
  expect((await page.getByLabel(REVIEW_TEXT).inputValue()).length).toBe(4100);
  await lane.button("Send to Varnetica").click();
  await expect.poll(() => textNow(page.getByRole("alert"))).toBe("A review holds up to 4000 characters: shorten the text.");
  await page.screenshot({ path: `${shots}backoffice-review-too-long-1366.png` });
  expect(sent()).toHaveLength(2);
});

/**
 * Presses Ctrl+Z until the field holds `text` again, at most once per character typed: the engine
 * takes typing back whole, or a key at a time where the page changed something else meanwhile (a
 * product's name is its editor's heading).
 */
async function undoTo(field: Locator, text: string, most: number) {
  for (let i = 0; i < most && (await field.inputValue()) !== text; i++) await page.keyboard.press("Control+Z");
  expect(await field.inputValue()).toBe(text);
}

test("Ctrl+Z undoes typing and a paste in a back-office field, as in any text box", async () => {
  await riceOpened();
  const name = editor("Product editor").getByLabel("Name", { exact: true });
  await name.focus();
  await page.keyboard.press("End");
  await page.keyboard.type(" Bag", { delay: 60 });
  expect(await name.inputValue()).toBe("Jasmine Rice 5kg Bag");
  await undoTo(name, "Jasmine Rice 5kg", 4);
  await newEmployee();
  const first = editor("Employee editor").getByLabel("First name");
  await first.focus();
  await page.keyboard.type("Kofi", { delay: 60 });
  await pasteOver(page, first, "Akosua");
  expect(await first.inputValue()).toBe("Akosua");
  await page.keyboard.press("Control+Z");
  expect(await first.inputValue()).toBe("Kofi");
  await undoTo(first, "", 4);
});

test("a burst right after typing, or into a field at its limit, keeps what the field held and says what was read", async () => {
  const notice = () => textNow(lane.dialog("Back office").locator(".notice-amber"));
  await newEmployee();
  const first = editor("Employee editor").getByLabel("First name");
  await first.focus();
  await page.keyboard.type("Kofi", { delay: 60 });
  // Half a second after the last key, as a person reaches for the reader.
  await readerScan(page, "123456", undefined, [], Date.now() + 500, 4);
  await expect.poll(notice).toBe("A scan was read (123456): nothing was entered.");
  expect(await first.inputValue()).toBe("Kofi");

  await section("Store details");
  const store = page.getByLabel("Store name");
  await pasteOver(page, store, "s".repeat(45));
  await readerScan(page, "04E83F51", undefined, [], Date.now() + 500, 4);
  await expect.poll(notice).toBe("A badge was read: nothing was entered.");
  expect(await store.inputValue()).toBe("s".repeat(40));
  await page.screenshot({ path: `${shots}backoffice-store-name-burst-at-limit-1366.png` });
});
