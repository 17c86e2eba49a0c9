// In the window, with the X server's pointer and keys: F3, Enter and Tab pressed 0, 10, 20 and 30
// ms after a click on a line of the sale act after the click, as they were made. F3 voids the line
// clicked, Enter opens "Take payment" with that line selected, and Tab moves on from where the
// click left the focus. However busy the page, the host hands it the keys only once it has the click.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { expect, test } from "vitest";
import { pageBundle } from "./support/pageBundle";
import { paced } from "./support/pace";
import { startScreenWindow } from "./support/screenWindow";
import { walkLines } from "./support/walkLines";

const OUTCOMES: Record<string, string> = {
  F3: "voided 1",
  Return: "selected 1, Take payment open",
  // From the line the click focused, on to the next control after the lines: on a demo lane, its tools.
  Tab: "selected 1, focus on Demo tools",
};

test("F3, Enter and Tab 0-30 ms after a click on a line of the sale act on the line clicked", async () => {
  const dir = mkdtempSync(join(tmpdir(), "pos-window-keys-after-click-"));
  const script = join(dir, "page.js");
  writeFileSync(script, await pageBundle("e2e/support/keysAfterAClickInWindow.ts"));
  const screen = await startScreenWindow({ width: 1366, height: 768, args: ["--devtools"], env: { POS_DEV_PAGE_SCRIPT: script } });
  const { line, said } = walkLines(screen);
  try {
    for (const gap of [0, 10, 20, 30]) {
      for (const [key, outcome] of Object.entries(OUTCOMES)) {
        const name = `${key} ${gap}`;
        const [, x, y] = await line(new RegExp(`ui: test: ready ${name}: row at (\\d+) (\\d+)\\n`));
        screen.clickThenKeys(x!, y!, gap, key);
        expect({ name, did: await said(name) }).toEqual({ name, did: outcome });
      }
    }
    await line(/ui: test: walk done\n/);
    expect(screen.log()).not.toMatch(/\[ERROR\]/);
  } finally {
    await screen.stop();
    rmSync(dir, { recursive: true, force: true });
  }
}, paced(300000));
