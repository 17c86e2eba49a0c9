// The back office in the real window under Xvfb: every section opens with its cards' fields inside
// the cards, and the import template downloads through WebKitGTK into the download folder under
// its own name.
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { expect, test } from "vitest";
import { startWindowHost } from "./host";
import { pageBundle } from "./support/pageBundle";

test("an admin walks the whole back office in the window and downloads the import template", async () => {
  const dir = mkdtempSync(join(tmpdir(), "pos-backoffice-window-"));
  const script = join(dir, "page.js");
  writeFileSync(script, await pageBundle("e2e/support/backOfficeInWindow.ts"));
  const lane = startWindowHost(["--devtools"], { POS_DEV_PAGE_SCRIPT: script });
  try {
    await expect
      .poll(lane.log, { timeout: 120000, interval: 250 })
      .toMatch(/\[INFO\] ui: test: back office sections: Products & prices, Categories, Staff, Store details & logo, Till settings, Help & feedback/);
    expect(lane.log()).toContain("[INFO] ui: test: cards that overflow: none\n");
    const saved = join(lane.home, "Downloads", "Varnetica-POS-products-template.xlsx");
    await expect.poll(() => existsSync(saved), { timeout: 15000 }).toBe(true);
    expect(readFileSync(saved).subarray(0, 2).toString("latin1")).toBe("PK");
    await expect.poll(lane.log).toContain(`[INFO] download saved: ${saved}`);
    expect(lane.log()).not.toMatch(/\[ERROR\]/);
  } finally {
    await lane.stop();
    rmSync(dir, { recursive: true, force: true });
  }
}, 150000);
