// Each screen says what is so now, in Chromium and in the window: a sale showing "Sale complete" is finished and
// holds back no action of the shift menu; an administrator who renames themselves (and changes
// their employee number) is named and asked for as they now are; the product card's "Saved." goes
// once the product is edited again, and stays gone through a lock and unlock; every editor of the
// back office says "Saved." only beside what it saved.
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { describe, expect, test } from "vitest";
import { demoEan13 } from "../src/core/seed/seedLaneDatabase";
import { chromiumLane, openTill, type ChromiumLane } from "./support/chromiumLane";
import { holdRequests } from "./support/heldRequests";
import { paced } from "./support/pace";
import { pageBundle } from "./support/pageBundle";
import { startScreenWindow } from "./support/screenWindow";
import { textNow } from "./support/textNow";

/** GH₵95.00. */
const RICE = demoEan13(0);
const shots = new URL("../../build/screenshots/", import.meta.url).pathname;

/** From the till: the administrator signs in to the back office. */
async function adminInBackOffice({ page, lane }: ChromiumLane) {
  await page.keyboard.press("F10");
  await lane.dialog("Shift menu").getByRole("button", { name: /^Back office/ }).click();
  await lane.shown("Back office sign-in");
  await page.getByLabel("Employee code:PIN, or tap badge").fill("999:7294");
  await page.keyboard.press("Enter");
  await lane.shown("Back office");
}

describe("the lane", () => {
  const at = chromiumLane();
  const tile = (name: RegExp) => at.lane.dialog("Shift menu").getByRole("button", { name });
  async function paidSale() {
    const { page, lane } = at;
    await lane.burst(RICE);
    await expect.poll(lane.rows).toBe(1);
    await page.keyboard.press("F9");
    await lane.shown("Take payment");
    await page.keyboard.press("Enter");
    await lane.shown("Sale complete");
    await page.keyboard.press("F10");
    await lane.shown("Shift menu");
  }

  test("with a paid sale's “Sale complete” showing, Log out, Close shift and Refund act; Refund and Back office start the next sale", async () => {
    const { page, lane } = at;
    await openTill(at, "101", "7639");
    await paidSale();
    for (const [name, small] of [
      [/^Log out/, "shift stays open"],
      [/^Close shift/, "blind count, Z report"],
      [/^Refund/, "find receipt · supervisor"],
      [/^Back office/, "products · prices · staff"],
    ] as const) {
      expect(await tile(name).isDisabled(), String(name)).toBe(false);
      expect(await textNow(tile(name).locator("small"))).toBe(small);
    }
    await page.screenshot({ path: `${shots}shift-menu-over-sale-complete-1366.png` });

    await tile(/^Refund/).click();
    const refund = page.getByRole("region", { name: "Refund" });
    await expect.poll(() => refund.count()).toBe(1);
    await refund.getByRole("button", { name: "Close" }).click();
    await lane.ready();
    expect(await lane.dialog("Sale complete").count()).toBe(0);

    await paidSale();
    await tile(/^Close shift/).click();
    await expect.poll(() => page.getByText("Close shift: count the drawer").count()).toBe(1);
    await lane.button("Back").click();
    await tile(/^Log out/).click();
    await lane.shown("Sign in");
    await lane.pad("101", "Next");
    await lane.pad("7639", "Sign in");
    await lane.ready(30000);
    expect(await lane.dialog("Sale complete").count()).toBe(0);
  });

  test("an administrator renamed, with a new employee number, in the back office: the lock names and unlocks them as they now are, and the next shift greets them so", async () => {
    const { page, lane } = at;
    await page.keyboard.press("F10");
    await tile(/^Log out/).click();
    await lane.shown("Sign in");
    await lane.pad("999", "Next");
    await lane.pad("7294", "Sign in");
    await lane.ready(30000);
    await page.keyboard.press("F10");
    await tile(/^Back office/).click();
    await lane.shown("Back office sign-in");
    await page.getByLabel("Employee code:PIN, or tap badge").fill("999:7294");
    await page.keyboard.press("Enter");
    await lane.shown("Back office");
    await page.getByRole("navigation", { name: "Back office sections" }).getByRole("button", { name: "Staff", exact: true }).click();
    await page.getByRole("table", { name: "Staff" }).getByRole("row", { name: /Bemi/ }).click();
    const editor = page.getByRole("region", { name: "Employee editor" });
    await editor.getByLabel("First name").fill("Bemi Asante");
    await editor.getByLabel("Employee number").fill("998");
    await editor.getByRole("button", { name: "Save" }).click();
    await expect.poll(() => textNow(editor.locator("h3"))).toBe("Bemi Asante");
    await expect.poll(() => page.getByRole("table", { name: "Staff" }).getByRole("row", { name: /Bemi Asante/ }).count()).toBe(1);
    await lane.button("Sign out & close").click();
    await lane.ready();

    await page.keyboard.press("F10");
    await tile(/^Lock screen/).click();
    await lane.shown("Screen locked");
    expect(await textNow(lane.dialog("Screen locked").locator("p").first())).toBe(
      "Bemi Asante's till. Enter your PIN to continue. The sale in progress is kept.",
    );
    await lane.pad("7294", "Unlock", "Screen locked");
    await lane.gone("Screen locked");

    // The drawer holds the float and the two sales: GH₵320.00 + GH₵190.00.
    await page.keyboard.press("Escape");
    await page.keyboard.press("F10");
    await tile(/^Close shift/).click();
    for (const [label, n] of [["GH₵200", "2"], ["GH₵100", "1"], ["GH₵10", "1"]] as const) await page.getByLabel(`${label} count`, { exact: true }).fill(n);
    await lane.button(/^Submit count/).click();
    await expect.poll(() => lane.button("Done").count()).toBe(1);
    await lane.button("Done").click();
    await lane.shown("Open shift");
    expect(await textNow(lane.dialog("Open shift").locator("p").first())).toBe("Bemi Asante, count the opening float in the drawer.");
    await page.screenshot({ path: `${shots}open-shift-after-rename-1366.png` });
  });
});

describe("the back office under the idle lock", () => {
  // The lock comes a minute after the last key or press, at the word of the page's clock.
  const at = chromiumLane(1);
  test("“Saved.” goes once the product is edited again, and stays gone through a lock and unlock, with the edit kept", async () => {
    const { page, lane } = at;
    await openTill(at, "999", "7294");
    await adminInBackOffice(at);
    await page.getByLabel("Search products").fill("Jasmine");
    const rows = page.getByRole("table", { name: "Products" }).getByRole("row");
    await expect.poll(() => rows.count()).toBe(2);
    await rows.nth(1).click();
    const editor = page.getByRole("region", { name: "Product editor" });
    const said = () => editor.getByRole("status").count();
    await editor.getByLabel("Selling price (GH₵, tax incl.)").fill("96.00");
    await editor.getByRole("button", { name: "Save" }).click();
    await expect.poll(() => textNow(editor.getByRole("status"))).toBe("Saved. The till uses the new details immediately.");
    await editor.getByLabel("Name", { exact: true }).fill("Jasmine Rice 5kg bag");
    expect(await said()).toBe(0);
    await page.clock.fastForward(61_000);
    await lane.shown("Screen locked");
    await lane.pad("7294", "Unlock", "Screen locked");
    await lane.gone("Screen locked");
    expect(await editor.getByLabel("Name", { exact: true }).inputValue()).toBe("Jasmine Rice 5kg bag");
    expect(await said()).toBe(0);
    await page.screenshot({ path: `${shots}product-card-edited-after-save-1366.png` });
  });
});

describe("every editor of the back office", () => {
  const at = chromiumLane();
  const stored = async (sql: string) => (await at.host.call<Array<{ v: string }>>("/api/db/query", { sql, params: [] }))[0]?.v;
  const section = (name: string) => at.page.getByRole("navigation", { name: "Back office sections" }).getByRole("button", { name, exact: true }).click();
  const row = (table: string, name: string) => at.page.getByRole("table", { name: table }).getByRole("row", { name });
  /** Counts from now on each time `text` comes into a status line, however briefly it stands. */
  const countShown = (text: string) =>
    at.page.evaluate((said) => {
      const w = window as unknown as { shownTimes: number; stopCounting?: () => void };
      w.stopCounting?.();
      w.shownTimes = 0;
      let showing = false;
      const watch = new MutationObserver(() => {
        const now = [...document.querySelectorAll('[role="status"]')].some((s) => s.textContent === said);
        if (now && !showing) w.shownTimes += 1;
        showing = now;
      });
      watch.observe(document.body, { subtree: true, childList: true, characterData: true });
      w.stopCounting = () => watch.disconnect();
    }, text);
  const shownTimes = () => at.page.evaluate(() => (window as unknown as { shownTimes: number }).shownTimes);
  /** How many times the lane has read the store's details again, which a saved store profile waits for last. */
  const reloads = () => readFileSync(at.host.logFile, "utf8").split("\n").filter((l) => l.includes("ui: store details read again")).length;

  /**
   * Each editor, its field, the text it saves first, and what shows once that save has answered:
   * drawn with the message it would say, or after it.
   */
  type Editor = { section: string; saved: string; field: string; first: string; stored: string; open(page: Page): Promise<unknown>; answered(typed: string, reloaded: number): Promise<unknown> };
  /** An editor of a row of a table, which the table shows saved once its save has answered. */
  const rowOf = (table: string, name: string, first: string) => ({
    section: table,
    saved: "Saved.",
    first,
    open: () => row(table, name).click(),
    answered: () => expect.poll(() => row(table, first).count()).toBe(1),
  });
  const editors: Editor[] = [
    { ...rowOf("Staff", "Orvi", "Orvi Mensa"), field: "First name", stored: "SELECT display_name AS v FROM employee WHERE code = '102'" },
    { ...rowOf("Categories", "Bakery", "Bakery and Past"), field: "Name", stored: "SELECT name AS v FROM department WHERE id = 'bakery'" },
    {
      section: "Store details & logo",
      saved: "Saved. New receipts and documents use these details.",
      field: "Store name",
      first: "Asante Fresh Market Lt",
      stored: "SELECT name AS v FROM store",
      open: (page) => expect.poll(() => page.getByLabel("Store name").count()).toBe(1),
      answered: (_, reloaded) => expect.poll(reloads).toBeGreaterThan(reloaded),
    },
    {
      section: "Products & prices",
      saved: "Saved. The till uses the new details immediately.",
      field: "Name",
      first: "Kelewele Mi",
      stored: "SELECT name AS v FROM product WHERE sku = 'KELEWELE'",
      open: async (page) => {
        await page.getByRole("button", { name: "New product", exact: true }).click();
        const editor = page.getByRole("region", { name: "Product editor" });
        await editor.getByLabel("SKU", { exact: true }).fill("KELEWELE");
        await editor.getByLabel("Selling price (GH₵, tax incl.)").fill("7.50");
      },
      // Saved as new, the product opens as stored: its heading is the name as typed.
      answered: (typed) => expect.poll(() => textNow(at.page.getByRole("region", { name: "Product editor" }).locator("h3"))).toBe(typed),
    },
  ];

  test("a letter typed while a save is on its way, or after it: no “Saved.” beside it, and the next save keeps it", async () => {
    const { page, lane } = at;
    await openTill(at, "101", "7639");
    await adminInBackOffice(at);
    for (const editor of editors) {
      await section(editor.section);
      await editor.open(page);
      const field = page.getByLabel(editor.field, { exact: true });
      const save = page.getByRole("button", { name: "Save", exact: true });
      const said = lane.dialog("Back office").getByRole("status");
      await field.fill(editor.first);
      await countShown(editor.saved);
      const write = await holdRequests(page, "/api/db/batch", editor.first);
      const reloaded = reloads();
      await save.click();
      await write.reached;
      await field.press("End");
      await field.press("x");
      await write.release();
      await editor.answered(`${editor.first}x`, reloaded);
      expect(await stored(editor.stored), editor.section).toBe(editor.first);
      expect(await field.inputValue(), editor.section).toBe(`${editor.first}x`);

      await field.press("y");
      await save.click();
      await expect.poll(() => textNow(said), { message: editor.section }).toBe(editor.saved);
      expect(await stored(editor.stored), editor.section).toBe(`${editor.first}xy`);
      expect(await shownTimes(), `${editor.section}: times "Saved." was shown`).toBe(1);
      await page.screenshot({ path: `${shots}saved-${editor.section.split(" ")[0]!.toLowerCase()}-1366.png` });

      // The message goes, and Save stays where a click aimed at it lands.
      const savedAt = await save.boundingBox();
      await field.press("End");
      await field.press("z");
      await expect.poll(() => said.count(), { message: editor.section }).toBe(0);
      expect(await save.boundingBox(), `${editor.section}: where Save is once "Saved." went`).toEqual(savedAt);
      await page.screenshot({ path: `${shots}saved-then-typed-${editor.section.split(" ")[0]!.toLowerCase()}-1366.png` });
    }
  });
});

describe("“Saved.” and another record", () => {
  const at = chromiumLane();
  const row = (table: string, name: string) => at.page.getByRole("table", { name: table }).getByRole("row", { name });

  // Each editor of a table's rows: its section and table, the field saved, the row saved and what
  // it is renamed to, the row opened after it, and the button of a new record.
  test.each([
    ["Categories", "Categories", "Name", "Dairy", "Dairy Foods", "Snacks", "New category"],
    ["Staff", "Staff", "First name", "Naru", "Naru Owusu", "Sefi", "New employee"],
    ["Products & prices", "Products", "Name", "Butter 250g", "Butter 250g Tub", "Cola 500ml", "New product"],
  ])("%s: saved, then another row or a new record opened: no “Saved.”, even where the save answers after", async (section, table, label, first, renamed, other, fresh) => {
    const { page, lane } = at;
    if ((await lane.dialog("Back office").count()) === 0) {
      await openTill(at, "999", "7294");
      await adminInBackOffice(at);
    }
    await page.getByRole("navigation", { name: "Back office sections" }).getByRole("button", { name: section, exact: true }).click();
    const said = lane.dialog("Back office").getByRole("status");
    const field = page.getByLabel(label, { exact: true });
    const save = page.getByRole("button", { name: "Save", exact: true });

    await row(table, first).click();
    await field.fill(renamed);
    await save.click();
    await expect.poll(() => textNow(said)).toMatch(/^Saved\./);
    await row(table, other).click();
    await expect.poll(() => field.inputValue()).toBe(other);
    expect(await said.count(), "another row opened").toBe(0);
    await row(table, renamed).click();
    await field.fill(first);
    await save.click();
    await expect.poll(() => textNow(said)).toMatch(/^Saved\./);
    await page.getByRole("button", { name: fresh, exact: true }).click();
    await expect.poll(() => field.inputValue()).toBe("");
    expect(await said.count(), "a new record opened").toBe(0);

    // The save's answer comes once another row is open.
    await row(table, first).click();
    await field.fill(renamed);
    const write = await holdRequests(page, "/api/db/batch", renamed);
    await save.click();
    await write.reached;
    await row(table, other).click();
    await write.release();
    await expect.poll(() => row(table, renamed).count()).toBe(1);
    await lane.nextFrame();
    expect(await said.count(), "a save answered after another row opened").toBe(0);
    expect(await field.inputValue()).toBe(other);
    await page.screenshot({ path: `${shots}saved-then-another-${section.split(" ")[0]!.toLowerCase()}-1366.png` });
  });
});

describe("in the window", () => {
  test("the approval, the shift menu over “Sale complete”, the refund card, every back-office editor and the renamed administrator's open shift say what is so now", async () => {
    const dir = mkdtempSync(join(tmpdir(), "pos-window-what-is-so-"));
    const script = join(dir, "page.js");
    writeFileSync(script, await pageBundle("e2e/support/whatIsSoInWindow.ts"));
    const screen = await startScreenWindow({ width: 1366, height: 768, args: ["--devtools"], env: { POS_DEV_PAGE_SCRIPT: script } });
    const shot = async (name: string) => {
      const pattern = new RegExp(`ui: test: shot ${name}: (.*)`);
      await expect.poll(screen.log, { timeout: paced(120000), interval: 250 }).toMatch(pattern);
      screen.shot(`window-${name}-after-answers-1366.png`);
      screen.x("key", "Pause");
      return screen.log().match(pattern)![1];
    };
    try {
      expect(await shot("approval")).toBe("A cashier's badge was read (Orvi): a cashier cannot approve this.");
      expect(await shot("menu")).toBe(
        "Log outshift stays open enabled | Close shiftblind count, Z report enabled | Refundfind receipt · supervisor enabled | Back officeproducts · prices · staff enabled",
      );
      expect(await shot("refund")).toBe("Badge of Naru (supervisor) | A badge was read into Supervisor approval: check the refund, then press Refund. | alerts 0");
      expect(await shot("product-saved")).toBe("Saved. The till uses the new details immediately.");
      expect(await shot("product")).toBe("Jasmine Rice 5kg bag | status none | Save moved 0 px");
      expect(await shot("editors")).toBe("Staff: none | Categories: none | Store details: none");
      expect(await shot("renamed-back-office")).toBe("Signed in: Bemi Asante · every change is audited");
      expect(await shot("renamed-header")).toBe("Cashier Bemi Asante");
      expect(await shot("open-shift")).toBe("Bemi Asante, count the opening float in the drawer.");
      expect(screen.log()).not.toMatch(/\[ERROR\]/);
    } finally {
      await screen.stop();
      rmSync(dir, { recursive: true, force: true });
    }
  }, paced(300000));
});
