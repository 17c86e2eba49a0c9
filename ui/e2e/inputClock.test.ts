// The page's own clock may stand seconds ahead of the stamps the keys come with, or behind them, as
// a display server's clock stands apart from the page's: Enter and Escape act in "Take payment" and
// "Cash received" at once, a second Enter that went down before "Sale complete" opened still does
// nothing there, and a digit typed on the lane reaches the entry once the keyboard goes quiet.
import { describe, expect, test } from "vitest";
import { demoEan13 } from "../src/core/seed/seedLaneDatabase";
import { chromiumLane, openTill } from "./support/chromiumLane";
import { holdRequests } from "./support/heldRequests";
import { keyPressAt } from "./support/readerKeys";
import { textNow } from "./support/textNow";

/** GH₵95.00. */
const RICE = demoEan13(0);

describe.each([{ ahead: 5000 }, { ahead: -5000 }])("with the page's clock $ahead ms ahead of the keys' stamps", ({ ahead }) => {
  const at = chromiumLane(undefined, ahead);

  test("Enter pays exact in Take payment as soon as it shows, and Escape closes it", async () => {
    const { page, lane } = at;
    await openTill(at, "101", "7639");
    await lane.burst(RICE);
    await page.keyboard.press("F9");
    await lane.shown("Take payment");
    await expect.poll(lane.focused).toBe("Exact GH₵95.00");
    await page.keyboard.press("Enter");
    await lane.shown("Sale complete");
    await lane.button(/^Next customer/).click();
    await lane.ready();
    await lane.burst(RICE);
    await page.keyboard.press("F9");
    await lane.shown("Take payment");
    await page.keyboard.press("Escape");
    await lane.gone("Take payment");
  });

  test("Cash received: the amount typed and Enter give the change at once", async () => {
    const { page, lane } = at;
    await page.keyboard.press("F9");
    await lane.dialog("Take payment").getByRole("button", { name: /^Other cash/ }).click();
    await lane.shown("Cash received");
    await page.keyboard.type("10000", { delay: 120 });
    await expect.poll(() => textNow(lane.dialog("Cash received").locator(".due"))).toBe("GH₵100.00");
    await page.keyboard.press("Enter");
    await lane.shown("Sale complete");
    expect(await textNow(lane.dialog("Sale complete").locator(".change"))).toBe("Change to giveGH₵5.00");
    await lane.button(/^Next customer/).click();
    await lane.ready();
  });

  test("a second Enter that went down before Sale complete opened, delivered late, does nothing there", async () => {
    const { page, lane } = at;
    await lane.burst(RICE);
    await page.keyboard.press("Enter");
    await lane.shown("Take payment");
    await expect.poll(lane.focused).toBe("Exact GH₵95.00");
    const write = await holdRequests(page, "/api/db/batch", "INSERT INTO sale");
    await keyPressAt(page, "Enter", Date.now());
    await write.reached;
    // Down while the sale is still being written, before Sale complete can open.
    const second = Date.now();
    await write.release();
    await lane.shown("Sale complete");
    await keyPressAt(page, "Enter", second);
    await lane.nextFrame();
    expect(await lane.dialog("Sale complete").count()).toBe(1);
    await lane.button(/^Next customer/).click();
    await lane.ready();
  });

  test("a digit typed on the lane reaches the entry once the keyboard goes quiet", async () => {
    const { page } = at;
    await page.keyboard.press("7");
    await expect.poll(() => textNow(page.locator(".entry-text"))).toBe("7");
    await page.keyboard.press("Backspace");
  });
});
