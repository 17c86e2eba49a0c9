// A staff badge is never a product code: the supervisor's badge read into a product's barcodes is
// refused at Save with the editor's own text, a product's barcode read into an employee's badge is
// refused at Save with the staff editor's, and a badge read on the selling screen adds nothing, in
// Chromium and in the window, each with the reader's real keys.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { expect, test } from "vitest";
import { demoEan13 } from "../src/core/seed/seedLaneDatabase";
import { hostAndChromium } from "./support/hostAndChromium";
import { paced } from "./support/pace";
import { pageBundle } from "./support/pageBundle";
import { readerScan } from "./support/readerKeys";
import { dialog, lanePage } from "./support/refundPages";
import { startScreenWindow } from "./support/screenWindow";
import { textNow } from "./support/textNow";

const SUPERVISOR_BADGE = "04E83F51";
const REFUSED = "A staff badge is in Barcodes: a badge is never a product code. Take it out, then Save.";
const NOT_SOLD = "A badge was read: nothing was added.";
// Jasmine Rice 5kg's barcode, tapped as a badge; and a badge no one holds yet.
const RICE = demoEan13(0);
const NEW_BADGE = "04C0FFEE";
const NOT_A_BADGE = "That badge is a product's barcode: use another badge.";
const shots = new URL("../../build/screenshots/", import.meta.url).pathname;
const lane = hostAndChromium();

test("in Chromium the badge read into Butter 250g's barcodes is refused at Save, a barcode read into a badge too, and a badge enrolled here adds nothing on the selling screen", async () => {
  const page = await lanePage(lane.browser, lane.host);
  const codesOfButter = async () =>
    (await lane.host.call<Array<{ n: number }>>("/api/db/query", { sql: "SELECT COUNT(*) AS n FROM product_code WHERE product_id = 'butter' AND deleted = 0", params: [] }))[0]!.n;
  const before = await codesOfButter();
  await page.keyboard.press("F10");
  await dialog(page, "Shift menu").getByRole("button", { name: /^Back office/ }).click();
  await page.getByLabel("Employee code:PIN, or tap badge").fill("999:7294");
  await page.keyboard.press("Enter");
  await page.getByLabel("Search products").fill("Butter");
  await page.getByRole("table", { name: "Products" }).getByRole("row", { name: /Butter 250g/ }).click();
  const editor = page.getByRole("region", { name: "Product editor" });
  const codes = editor.getByLabel("Barcodes / PLU (one per line — scan to add)");
  const held = await codes.inputValue();
  await codes.focus();
  await readerScan(page, SUPERVISOR_BADGE);
  await expect.poll(() => codes.inputValue()).toBe(`${held}\n${SUPERVISOR_BADGE}`);
  await editor.getByRole("button", { name: "Save" }).click();
  await expect.poll(() => textNow(editor.getByRole("alert"))).toBe(REFUSED);
  expect(await codesOfButter()).toBe(before);
  await page.screenshot({ path: `${shots}backoffice-badge-in-barcodes-refused-1366.png` });

  // Orvi's badge replaced by a product's barcode is refused; by a new badge it is enrolled, and the
  // till holds it at once.
  const badgeOfOrvi = async () => (await lane.host.call<Array<{ h: string }>>("/api/db/query", { sql: "SELECT badge_uid_hash AS h FROM employee WHERE code = '102'", params: [] }))[0]!.h;
  const heldBadge = await badgeOfOrvi();
  await page.getByRole("button", { name: "Staff", exact: true }).click();
  await page.getByRole("table", { name: "Staff" }).getByRole("row", { name: /Orvi/ }).click();
  const staff = page.getByRole("region", { name: "Employee editor" });
  const badge = staff.getByLabel("Badge (tap on reader to replace)");
  await badge.focus();
  await readerScan(page, RICE);
  await expect.poll(() => badge.inputValue()).toBe(RICE);
  await staff.getByRole("button", { name: "Save" }).click();
  await expect.poll(() => textNow(staff.getByRole("alert"))).toBe(NOT_A_BADGE);
  expect(await badgeOfOrvi()).toBe(heldBadge);
  await page.screenshot({ path: `${shots}backoffice-product-code-as-badge-refused-1366.png` });
  await badge.fill("");
  await readerScan(page, NEW_BADGE);
  await expect.poll(() => badge.inputValue()).toBe(NEW_BADGE);
  await staff.getByRole("button", { name: "Save" }).click();
  await expect.poll(() => textNow(staff.getByRole("status"))).toBe("Saved.");

  await page.getByRole("button", { name: "Sign out & close" }).click();
  await expect.poll(() => page.getByText("Ready for the next customer").count()).toBe(1);
  await readerScan(page, NEW_BADGE);
  await expect.poll(() => textNow(page.locator(".toast"))).toBe(NOT_SOLD);
  expect(await page.locator(".ledger-row").count()).toBe(0);
  await page.screenshot({ path: `${shots}pos-badge-not-sold-1366.png` });
  await page.close();
});

test("in the window the supervisor's badge and a barcode refused in the back office, and the badge adds nothing on the selling screen, with the X server's keys", async () => {
  const dir = mkdtempSync(join(tmpdir(), "pos-badge-code-"));
  const script = join(dir, "page.js");
  writeFileSync(script, await pageBundle("e2e/support/badgeCodeInWindow.ts"));
  const window = await startScreenWindow({ width: 1366, height: 768, args: ["--devtools"], env: { POS_DEV_PAGE_SCRIPT: script } });
  const line = (text: string) => expect.poll(() => window.log().includes(text) || /\[ERROR\] ui: test: /.test(window.log()), { timeout: 120000, interval: 250 }).toBe(true);
  try {
    await line("ui: test: barcodes ready");
    // The pointer over the window gives it the keyboard; the page has put the focus in the barcodes.
    window.x("mousemove", "683", "30");
    window.burst(SUPERVISOR_BADGE);
    await line("ui: test: barcodes took the badge");
    expect(window.log()).toMatch(new RegExp(`ui: test: barcodes took the badge on a line of its own: true; Save answered: ${REFUSED.replace(/\./g, "\\.")}; codes of Butter (\\d+) -> \\1\\n`));
    window.shot("window-backoffice-badge-in-barcodes-refused-1366.png");
    window.x("key", "Pause");
    await line("ui: test: badge ready");
    window.burst(RICE);
    await line("ui: test: badge took");
    expect(window.log()).toContain(`ui: test: badge took ${RICE}; Save answered: ${NOT_A_BADGE}; Orvi's badge kept: true\n`);
    window.shot("window-backoffice-product-code-as-badge-refused-1366.png");
    window.x("key", "Pause");
    await line("ui: test: selling\n");
    window.burst(SUPERVISOR_BADGE);
    await line("ui: test: selling answered");
    expect(window.log()).toContain(`ui: test: selling answered: ${NOT_SOLD}; lines 0\n`);
    window.shot("window-pos-badge-not-sold-1366.png");
    window.x("key", "Pause");
    expect(window.log()).not.toMatch(/\[ERROR\]/);
  } finally {
    await window.stop();
    rmSync(dir, { recursive: true, force: true });
  }
}, paced(300000));
