// What the cashier types on "Sale complete" is for the next customer, with real key input in
// Chromium and in the window: 3, × and a scan ring Cola at 3, and its receipt is for 3; a code
// typed and Enter ring it; Enter alone is "Next customer". A reader's first keys handed over as
// typing there bring the completed sale back once the rest shows them to be a badge.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, test } from "vitest";
import { demoEan13 } from "../src/core/seed/seedLaneDatabase";
import { chromiumLane, openTill, type ChromiumLane } from "./support/chromiumLane";
import { pageBundle } from "./support/pageBundle";
import { paced } from "./support/pace";
import { readerScan } from "./support/readerKeys";
import { startScreenWindow } from "./support/screenWindow";
import { textNow } from "./support/textNow";
import { walkLines } from "./support/walkLines";

/** GH₵95.00. */
const RICE = demoEan13(0);
/** Cola 500ml, GH₵9.00. */
const COLA = demoEan13(12);
/** The badge of the cashier signed in. */
const CASHIER_BADGE = "04C7E1F9";
const ROUNDS = 5;
/** How long after a key a person's scan comes, reaching for the reader: past the longest pause inside a burst. */
const REACHED = 500;
const shots = new URL("../../build/screenshots/", import.meta.url).pathname;

describe("in Chromium", () => {
  const at = chromiumLane();

  /** Pays the sale on screen exact with Enter; answers the total "Sale complete" shows, its focus on "Next customer". */
  async function payExact({ page, lane }: ChromiumLane): Promise<string | undefined> {
    await page.keyboard.press("F9");
    await lane.shown("Take payment");
    await expect.poll(lane.focused).toMatch(/^Exact /);
    await page.keyboard.press("Enter");
    await lane.shown("Sale complete");
    await expect.poll(lane.focused).toMatch(/^Next customer/);
    return (await textNow(lane.dialog("Sale complete").locator("p").first()))?.match(/Total (\S+)/)?.[1];
  }

  test("3, × and a scan on “Sale complete”, 5 times: the next sale's line at 3, paid for 3; a code typed and Enter there: rung; Enter alone: the next customer", async () => {
    const { page, lane } = at;
    await openTill(at, "101", "7639");
    await lane.burst(RICE);
    await expect.poll(lane.rows).toBe(1);
    expect(await payExact(at)).toBe("GH₵95.00");
    const firstLine = () => page.locator(".ledger-row").first().getAttribute("aria-label");
    for (let round = 1; round <= ROUNDS; round++) {
      await page.keyboard.type("3*", { delay: 150 });
      await expect.poll(() => textNow(page.locator(".multiplier"))).toBe("3 ×");
      await readerScan(page, COLA, undefined, [], Date.now() + REACHED);
      await expect.poll(firstLine).toBe("Cola 500ml, 3 × GH₵9.00, GH₵27.00");
      expect({ round, rows: await lane.rows(), toast: await textNow(page.locator(".toast")) }).toEqual({ round, rows: 1, toast: null });
      if (round === 1) await page.screenshot({ path: `${shots}next-sale-from-sale-complete-1366.png` });
      expect(await payExact(at)).toBe("GH₵27.00");
    }

    await page.keyboard.type(COLA, { delay: 150 });
    await page.keyboard.press("Enter");
    await expect.poll(firstLine).toBe("Cola 500ml, 1 × GH₵9.00, GH₵9.00");
    expect(await payExact(at)).toBe("GH₵9.00");
    await page.keyboard.press("Enter");
    await lane.ready();
    expect(await lane.rows()).toBe(0);
  });

  test("a badge whose first keys the page handed over as typing, beginning the next sale: “Sale complete” comes back with its change, and the badge adds nothing", async () => {
    const { page, lane } = at;
    await lane.burst(RICE);
    await expect.poll(lane.rows).toBe(1);
    await page.keyboard.press("F9");
    await lane.dialog("Take payment").getByRole("button", { name: "GH₵100.00", exact: true }).click();
    await lane.shown("Sale complete");
    const handedBack = () => expect.poll(() => textNow(page.locator(".entry-text"))).toBe("04");
    await readerScan(page, CASHIER_BADGE, { after: 2, handedBack }, [], Date.now() + REACHED);
    await expect.poll(() => textNow(page.locator(".toast"))).toBe("A badge was read: nothing was added.");
    await lane.shown("Sale complete");
    expect(await textNow(lane.dialog("Sale complete").locator(".change"))).toBe("Change to giveGH₵5.00");
    expect({ rows: await lane.rows(), entry: await textNow(page.locator(".entry-text")) }).toEqual({ rows: 1, entry: null });
  });
});

describe("in the window, with the X server's keys and a reader", () => {
  test("3, × and a scan on “Sale complete”, 5 times: the next sale's line at 3, paid for 3; a code typed and Enter there: rung; Enter alone: the next customer", async () => {
    const dir = mkdtempSync(join(tmpdir(), "pos-window-sale-complete-keys-"));
    const script = join(dir, "page.js");
    writeFileSync(script, await pageBundle("e2e/support/saleCompleteKeysInWindow.ts"));
    const screen = await startScreenWindow({ width: 1366, height: 768, args: ["--devtools"], env: { POS_DEV_PAGE_SCRIPT: script } });
    const { line, said } = walkLines(screen);
    const ready = async (step: string) => (await line(new RegExp(`ui: test: ready ${step}: paid (\\S+)\\n`)))[1];
    try {
      expect(await ready("1")).toBe("GH₵95.00");
      for (let round = 1; round <= ROUNDS; round++) {
        if (round > 1) expect(await ready(String(round)), `round ${round}`).toBe("GH₵27.00");
        screen.x("type", "--delay", "150", "3*");
        expect(await said(`quantity ${round}`)).toBe("Quantity 3");
        screen.x("sleep", String(REACHED / 1000));
        screen.burst(COLA);
        const line = round === 1 ? await screen.shotAtStep("line 1", "window-next-sale-from-sale-complete-1366.png") : await said(`line ${round}`);
        expect(line, `round ${round}`).toBe("Cola 500ml, 3 × GH₵9.00, GH₵27.00 | 1 line(s) | toasts none");
      }
      expect(await ready("code")).toBe("GH₵27.00");
      // A person's typing, each key well apart, then Enter (xdotool types every word after "type").
      screen.x("type", "--delay", "150", COLA);
      screen.x("key", "Return");
      expect(await said("code")).toBe("Cola 500ml, 1 × GH₵9.00, GH₵9.00 | 1 line(s) | toasts none");
      expect(await ready("enter")).toBe("GH₵9.00");
      screen.x("key", "Return");
      expect(await said("enter")).toBe("next customer, 0 line(s)");
      expect(screen.log()).not.toMatch(/\[ERROR\]/);
    } catch (e) {
      screen.shot("window-sale-complete-keys-failed.png");
      throw e;
    } finally {
      await screen.stop();
      rmSync(dir, { recursive: true, force: true });
    }
  }, paced(300000));
});
