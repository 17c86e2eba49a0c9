// Enter on "Cash received" confirms the amount typed, whatever was pressed before it: the focus as
// the step opens (its "7"), a pad key or the amount pressed with the pointer, and the shift menu
// or the lock screen shown over the step meanwhile, under which Enter presses nothing. In Chromium
// and in the window, with the X server's keys and pointer; a pad key is never pressed by Enter.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Locator } from "playwright-core";
import { describe, expect, test } from "vitest";
import { demoEan13 } from "../src/core/seed/seedLaneDatabase";
import { chromiumLane, openTill, type ChromiumLane } from "./support/chromiumLane";
import { pageBundle } from "./support/pageBundle";
import { paced } from "./support/pace";
import { startScreenWindow } from "./support/screenWindow";
import { textNow } from "./support/textNow";

/** GH₵95.00. */
const RICE = demoEan13(0);
const shots = new URL("../../build/screenshots/", import.meta.url).pathname;

/** Sells the rice and opens "Cash received" with the pointer, as the walk did. */
async function cashStep({ page, lane }: ChromiumLane) {
  await lane.burst(RICE);
  await expect.poll(lane.rows).toBe(1);
  await page.keyboard.press("F9");
  await lane.dialog("Take payment").getByRole("button", { name: /^Other cash/ }).click();
  await lane.shown("Cash received");
  expect(await lane.focused()).toBe("7");
  return lane.dialog("Cash received");
}

describe("in Chromium", () => {
  const at = chromiumLane();
  test("the cashier signs in and opens the till", async () => {
    await openTill(at, "101", "7639");
  });

  test.each([
    { state: "as the step opens", typed: "10000", before: async () => {} },
    { state: "after a pad key pressed with the pointer", typed: "0000", before: (cash) => cash.getByRole("button", { name: "1", exact: true }).click() },
    { state: "after the amount pressed with the pointer", typed: "10000", before: (cash) => cash.locator(".due").click() },
    {
      state: "after the shift menu, under which Enter pressed nothing",
      typed: "10000",
      before: async () => {
        await at.page.keyboard.press("F10");
        await at.lane.shown("Shift menu");
        await at.page.keyboard.press("Enter");
        await at.page.keyboard.press("Escape");
        await at.lane.gone("Shift menu");
      },
    },
  ] satisfies Array<{ state: string; typed: string; before(cash: Locator): Promise<unknown> }>)("$state", async ({ typed, before }) => {
    const { page, lane } = at;
    const cash = await cashStep(at);
    await before(cash);
    await page.keyboard.type(typed, { delay: 120 });
    // Past the reader's timer: the keys are in the amount, the person's, before Enter.
    await expect.poll(() => textNow(cash.locator(".due"))).toBe("GH₵100.00");
    await page.keyboard.press("Enter");
    await lane.shown("Sale complete");
    expect(await textNow(lane.dialog("Sale complete").locator(".change"))).toMatch(/GH₵5\.00$/);
    await lane.button(/^Next customer/).click();
    await lane.ready();
  });
});

describe("in Chromium, under the lock screen", () => {
  // The idle lock comes a minute after the last key or press, at the word of the page's clock.
  const at = chromiumLane(1);
  test("Enter or Space at the lock presses no key of the cash step beneath; once unlocked, Enter confirms the amount typed", async () => {
    const { page, lane } = at;
    await openTill(at, "101", "7639");
    const cash = await cashStep(at);
    await page.keyboard.type("10000", { delay: 120 });
    await expect.poll(() => textNow(cash.locator(".due"))).toBe("GH₵100.00");
    await page.clock.fastForward(61_000);
    await lane.shown("Screen locked");
    // The "7" that had the focus lets it go as the lock covers it, and is out of reach of keys.
    expect(await lane.focused()).not.toBe("7");
    await page.keyboard.press("Enter");
    await page.keyboard.press("Enter");
    await page.keyboard.press(" ");
    await page.screenshot({ path: `${shots}cash-step-under-lock-1366.png` });
    await lane.pad("7639", "Unlock", "Screen locked");
    await lane.gone("Screen locked");
    expect(await textNow(cash.locator(".due"))).toBe("GH₵100.00");
    await page.keyboard.press("Enter");
    await lane.shown("Sale complete");
    expect(await textNow(lane.dialog("Sale complete").locator(".change"))).toMatch(/GH₵5\.00$/);
  });
});

describe("in the window, with the X server's keys and pointer", () => {
  test("Enter confirms GH₵100.00 as the step opens, after a pad key or the amount pressed, after the shift menu; a pause past the reader's timer before it", async () => {
    const dir = mkdtempSync(join(tmpdir(), "pos-window-cash-enter-"));
    const script = join(dir, "page.js");
    writeFileSync(script, await pageBundle("e2e/support/cashEnterInWindow.ts"));
    const screen = await startScreenWindow({ width: 1366, height: 768, args: ["--devtools"], env: { POS_DEV_PAGE_SCRIPT: script } });
    const line = async (pattern: RegExp) => {
      await expect.poll(screen.log, { timeout: paced(120000), interval: 250 }).toMatch(pattern);
      return screen.log().match(pattern)!;
    };
    const states: Array<{ state: string; typed: string; before(at: { one: string[]; amount: string[] }, round: number): Promise<void> | void }> = [
      { state: "as the step opens", typed: "10000", before: () => {} },
      { state: "a pad key pressed", typed: "0000", before: ({ one }) => screen.x("mousemove", one[0]!, one[1]!, "click", "1") },
      { state: "the amount pressed", typed: "10000", before: ({ amount }) => screen.x("mousemove", amount[0]!, amount[1]!, "click", "1") },
      {
        state: "the shift menu",
        typed: "10000",
        before: async (_, round) => {
          screen.x("key", "F10");
          await line(new RegExp(`ui: test: menu ${round} shown\\n`));
          screen.x("key", "Return", "key", "Escape");
          expect((await line(new RegExp(`ui: test: menu ${round} gone: .*`)))[0]).toBe(`ui: test: menu ${round} gone: GH₵0.00`);
        },
      },
    ];
    try {
      for (const [i, { state, typed, before }] of states.entries()) {
        const round = i + 1;
        const ready = await line(new RegExp(`ui: test: ready ${round}: one (\\d+) (\\d+) amount (\\d+) (\\d+) focus (.*)\\n`));
        expect(ready[5], state).toBe("7");
        await before({ one: [ready[1]!, ready[2]!], amount: [ready[3]!, ready[4]!] }, round);
        screen.x("type", "--delay", "150", typed);
        // A person's pause, past the reader's timer, before Enter.
        screen.x("sleep", "0.6", "key", "Return");
        expect((await line(new RegExp(`ui: test: paid ${round}: .*`)))[0], state).toBe(`ui: test: paid ${round}: Change to giveGH₵5.00`);
      }
      expect(screen.log()).not.toMatch(/\[ERROR\]/);
    } finally {
      await screen.stop();
      rmSync(dir, { recursive: true, force: true });
    }
  }, paced(300000));
});
