// In the window, with the X server's keys and pointer, and the page's own clock as it is, 5 s ahead
// of the keys' stamps and 5 s behind them: a press acts on every key typed before it, the page held
// busy in the middle of the typing (the opening float and Open shift, the product's selling price
// and Save, the cash and Confirm, the close's count and Submit count); keys typed 15 ms after a click are the clicked field's; Enter and
// Escape act on "Take payment" at once. With POS_SOAK_MINUTES, rounds of the back office and the
// lane go on that long before the close, for a long session; the log's "clock:" lines say how far
// the page's clock stood from the stamps as it went.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, test } from "vitest";
import { pageBundle } from "./support/pageBundle";
import { paced } from "./support/pace";
import { startScreenWindow } from "./support/screenWindow";
import { walkLines } from "./support/walkLines";

const SOAK_MS = Number(process.env.POS_SOAK_MINUTES ?? "0") * 60000;
const PRICES = ["54.53", "70.45", "95.00"];

describe.each([{ ahead: 0 }, { ahead: 5000 }, { ahead: -5000 }])("with the page's clock $ahead ms ahead of the keys' stamps", ({ ahead }) => {
  test("each press acts on the keys typed before it, each key lands where it was typed, and Enter and Escape act at once", async () => {
    const dir = mkdtempSync(join(tmpdir(), "pos-window-presses-"));
    const script = join(dir, "page.js");
    writeFileSync(script, `var __PAGE_CLOCK_AHEAD__ = ${ahead};\n${await pageBundle("e2e/support/pressesInOrderInWindow.ts")}`);
    const screen = await startScreenWindow({ width: 1366, height: 768, args: ["--devtools"], env: { POS_DEV_PAGE_SCRIPT: script } });
    const { line, said } = walkLines(screen);
    const ready = async (name: string) => (await line(new RegExp(`ui: test: ready ${name}(?:: \\S+ at (\\d+) (\\d+))?\\n`))).slice(1);
    const pause = () => screen.x("key", "Pause");
    const soakEnds = Date.now() + SOAK_MS;
    try {
      const [fx, fy] = await ready("float");
      screen.x("type", "--delay", "60", "25");
      screen.x("mousemove", fx!, fy!, "click", "1");
      expect(await said("float")).toBe("shown 25 kept 2500");
      for (let round = 1; ; round++) {
        for (const [i, typed] of PRICES.entries()) {
          const [x, y] = await ready(`price ${round}.${i + 1}`);
          screen.x("type", "--delay", "60", typed);
          screen.x("mousemove", x!, y!, "click", "1");
          expect(await said(`price ${round}.${i + 1}`)).toBe(`shown ${typed} kept ${Math.round(Number(typed) * 100)} said Saved. The till uses the new details immediately.`);
        }
        for (let i = 1; i <= 3; i++) {
          const [x, y] = await ready(`after a click ${round}.${i}`);
          screen.clickThenKeys(x!, y!, 15, "75");
          pause();
          expect(await said(`after a click ${round}.${i}`)).toBe(`name "Jasmine Rice 5kg" cost "75"`);
        }
        await ready(`exact ${round}`);
        screen.x("key", "Return");
        expect(await said(`exact ${round}`)).toBe("sale complete");
        await ready(`escape ${round}`);
        screen.x("key", "Escape");
        expect(await said(`escape ${round}`)).toBe("take payment closed");
        const [x, y] = await ready(`cash ${round}`);
        screen.x("type", "--delay", "60", "10000");
        screen.x("mousemove", x!, y!, "click", "1");
        expect(await said(`cash ${round}`)).toBe("Change to giveGH₵5.00");
        await ready(`more after ${round}`);
        if (Date.now() >= soakEnds) break;
        pause();
      }
      screen.x("key", "End");
      const [x, y] = await ready("count");
      screen.x("type", "--delay", "60", "1234");
      screen.x("mousemove", x!, y!, "click", "1");
      expect(await said("count")).toBe("shown 1234 kept 1234");
      await line(/ui: test: walk done\n/);
      expect(screen.log()).not.toMatch(/\[ERROR\]/);
    } catch (e) {
      screen.shot(`window-presses-in-order-failed-${ahead}.png`);
      throw e;
    } finally {
      // A long session's account, for whoever ran it: each step and how far the clocks stood apart.
      if (SOAK_MS > 0) writeFileSync(new URL(`../../build/soak-window-${ahead}.log`, import.meta.url), screen.log());
      await screen.stop();
      rmSync(dir, { recursive: true, force: true });
    }
  }, paced(600000) + SOAK_MS);
});
