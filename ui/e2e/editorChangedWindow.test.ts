// The product editor's refusal of a save over a change made elsewhere, in the real window under Xvfb.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { expect, test } from "vitest";
import { backOfficeReasonTexts } from "../src/backoffice/backOfficeTexts";
import { CHANGED_SINCE_OPENED } from "../src/backoffice/backOfficeTypes";
import { pageBundle } from "./support/pageBundle";
import { paced } from "./support/pace";
import { startScreenWindow } from "./support/screenWindow";

test("in the window, a product changed on another page while its editor is open: Save is refused with what to do, the typed cost stays, the other page's change stands", async () => {
  const dir = mkdtempSync(join(tmpdir(), "pos-editor-changed-"));
  const script = join(dir, "page.js");
  writeFileSync(script, await pageBundle("e2e/support/changedElsewhereInWindow.ts"));
  const lane = await startScreenWindow({ width: 1366, height: 768, args: ["--devtools"], env: { POS_DEV_PAGE_SCRIPT: script } });
  try {
    await expect
      .poll(lane.log, { timeout: 120000, interval: 250 })
      .toContain(`ui: test: refused: ${backOfficeReasonTexts[CHANGED_SINCE_OPENED]}; cost kept: 70.00\n`);
    lane.shot("window-backoffice-save-refused-changed-1366.png");
    lane.x("key", "Pause");
    await expect.poll(lane.log, { timeout: 30000, interval: 250 }).toContain("ui: test: stored: Rice other page, cost null\n");
    expect(lane.log()).not.toMatch(/\[ERROR\]/);
  } finally {
    await lane.stop();
    rmSync(dir, { recursive: true, force: true });
  }
}, paced(180000));
