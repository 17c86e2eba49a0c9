// The back office on a page of the lane in Chromium, as the tests of its editors work it.
import type { Page } from "playwright-core";
import { expect } from "vitest";
import { lanePage } from "./lanePage";
import { textNow } from "./textNow";

/** The page in the back office under the administrator, in the section named; signed in first where it is not there yet. */
export async function backOffice(on: Page, section = "Products & prices") {
  const lane = lanePage(on);
  if ((await lane.dialog("Back office").count()) === 0) {
    await on.keyboard.press("F10");
    await lane.shown("Shift menu");
    await lane.dialog("Shift menu").getByRole("button", { name: /^Back office/ }).click();
    await lane.shown("Back office sign-in");
    await on.getByLabel("Employee code:PIN, or tap badge").fill("999:7294");
    await on.keyboard.press("Enter");
    await lane.shown("Back office");
  }
  await on.getByRole("navigation", { name: "Back office sections" }).getByRole("button", { name: section, exact: true }).click();
}

/** Opens the one product that the search for `name` finds; answers its row, its editor, the editor's price and its status line. */
export async function openedProduct(on: Page, name: string) {
  await on.getByLabel("Search products").fill(name);
  const rows = on.getByRole("table", { name: "Products" }).getByRole("row");
  await expect.poll(() => rows.count()).toBe(2);
  await rows.nth(1).click();
  const editor = on.getByRole("region", { name: "Product editor" });
  await expect.poll(() => textNow(editor.getByRole("heading", { level: 3 }))).toBe(name);
  return { row: rows.nth(1), editor, price: editor.getByLabel("Selling price (GH₵, tax incl.)"), said: editor.getByRole("status") };
}
