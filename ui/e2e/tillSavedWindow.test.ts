// The window's page starts again with the till settings its back office saved, and its sign-in
// says why, as a page of the development server's does (savedInAnotherBrowser.test.ts): the tab's
// storage that carries the sentence across the reload is WebKit's here.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { expect, test } from "vitest";
import { TILL_SAVED_HERE } from "../src/boot/tillRestart";
import { pageBundle } from "./support/pageBundle";
import { startScreenWindow } from "./support/screenWindow";
import { paced } from "./support/pace";

test("till settings saved in the window's back office: the window starts again with them, and its sign-in says why", async () => {
  const dir = mkdtempSync(join(tmpdir(), "pos-window-till-saved-"));
  const script = join(dir, "page.js");
  writeFileSync(script, await pageBundle("e2e/support/tillSavedInWindow.ts"));
  const lane = await startScreenWindow({ width: 1366, height: 768, args: ["--devtools"], env: { POS_DEV_PAGE_SCRIPT: script } });
  try {
    await expect.poll(lane.log, { timeout: 120000, interval: 250 }).toContain("ui: test: till settings saved");
    await expect.poll(lane.log, { timeout: 60000, interval: 250 }).toContain(`] ui: BOOT_OK sign-in screen shown, saying: ${TILL_SAVED_HERE}`);
    expect(lane.log()).toMatch(/ui: boot: config loaded .*card off/);
    expect(lane.log()).not.toContain("[ERROR] ui: test:");
    lane.shot("window-sign-in-after-till-settings-saved-1366.png");
  } finally {
    await lane.stop();
    rmSync(dir, { recursive: true, force: true });
  }
}, paced(240000));
