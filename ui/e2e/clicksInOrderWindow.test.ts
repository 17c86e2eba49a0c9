// In the window, with the X server's keys and pointer: every press acts once, in the order it was
// made, on what it was made on. A rename typed and saved with a click on another product's row at
// once, the page held busy in the typing, keeps the rename and leaves the other product as it was;
// keys in the same millisecond as a click on another field go into that field, from a field or
// from a button alike; a click while Shift is held acts at once; a click on the pad in the middle
// of a reader's burst acts once while the burst is read whole; and a button off until the keys
// typed before its click arrive takes the click.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { expect, test } from "vitest";
import { demoEan13 } from "../src/core/seed/seedLaneDatabase";
import { pageBundle } from "./support/pageBundle";
import { paced } from "./support/pace";
import { startScreenWindow } from "./support/screenWindow";
import { walkLines } from "./support/walkLines";

test("presses act in the order made, on what they were made on, and a reader's burst stays whole around a click", async () => {
  const dir = mkdtempSync(join(tmpdir(), "pos-window-clicks-"));
  const script = join(dir, "page.js");
  writeFileSync(script, await pageBundle("e2e/support/clicksInOrderInWindow.ts"));
  const screen = await startScreenWindow({ width: 1366, height: 768, args: ["--devtools"], env: { POS_DEV_PAGE_SCRIPT: script } });
  const { line, said } = walkLines(screen);
  const ready = async (name: string) => (await line(new RegExp(`ui: test: ready ${name}: (.*)\\n`)))[1]!.match(/\d+ \d+/g)!.map((at) => at.split(" "));
  try {
    for (let i = 1; i <= 3; i++) {
      const [[sx, sy], [rx, ry]] = (await ready(`rename ${i}`)) as [string[], string[]];
      screen.x("type", "--delay", "40", `Bananas Ripe ${i}`);
      screen.x("mousemove", sx!, sy!, "click", "1", "mousemove", rx!, ry!, "click", "1");
      expect(await said(`rename ${i}`)).toBe(`bananas "Bananas Ripe ${i}" soap "Bar Soap 200g" open "Bar Soap 200g"`);
    }
    for (let i = 1; i <= 3; i++) {
      const [[x, y]] = (await ready(`same ms ${i}`)) as [string[]];
      screen.clickThenKeys(x!, y!, 0, "75");
      screen.x("key", "Pause");
      expect(await said(`same ms ${i}`)).toBe(`name "Bar Soap 200g" cost "75"`);
    }
    const [[tx, ty]] = (await ready("shift")) as [string[]];
    screen.x("keydown", "shift", "sleep", "0.3", "mousemove", tx!, ty!, "click", "1", "sleep", "1.5", "keyup", "shift");
    expect(await said("shift")).toBe("pressed before Shift came up");
    for (let i = 1; i <= 3; i++) {
      const [[px, py]] = (await ready(`burst ${i}`)) as [string[]];
      screen.burstAndClick(demoEan13(0), px!, py!, 30, 5);
      expect(await said(`burst ${i}`)).toBe('lines +1 entry "7" error ""');
    }
    const [[x, y]] = (await ready("record")) as [string[]];
    screen.x("type", "--delay", "40", "0.05");
    screen.x("mousemove", x!, y!, "click", "1");
    expect(await said("record")).toBe("due GH₵284.95");
    await line(/ui: test: walk done\n/);
    expect(screen.log()).not.toMatch(/\[ERROR\]/);
  } catch (e) {
    screen.shot("window-clicks-in-order-failed.png");
    throw e;
  } finally {
    await screen.stop();
    rmSync(dir, { recursive: true, force: true });
  }
}, paced(600000));
