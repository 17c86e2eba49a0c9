// The window's one page loaded again in the middle of a sale: the page that loads settles what the
// page before it left, as a restart does, and says so, the cash taken included.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { expect, test } from "vitest";
import { pageBundle } from "./support/pageBundle";
import { startScreenWindow } from "./support/screenWindow";
import { xwdColour } from "./support/xwdToPng";
import { paced } from "./support/pace";

const CASHIER_BADGE = "04C7E1F9";
const RESTORED =
  "The sale in progress was restored after a restart. 1 payment(s) taken before the restart were voided: take payment again. " +
  "GH₵20.00 cash taken for this sale is not on record: enter it again at Pay, or give it back.";

test("a reload after a part card payment and part cash voids the card payment, brings the sale back and says the cash taken", async () => {
  const dir = mkdtempSync(join(tmpdir(), "pos-window-reload-"));
  const script = join(dir, "page.js");
  writeFileSync(script, await pageBundle("e2e/support/reloadInWindow.ts"));
  const lane = await startScreenWindow({ width: 1366, height: 768, args: ["--devtools"], env: { POS_DEV_PAGE_SCRIPT: script } });
  const booted = () => lane.log().match(/\] ui: BOOT_OK sign-in screen shown/g)?.length ?? 0;
  // The number pad's Enter key, brand blue, is on the POS screen only.
  const onTill = (xwd: Buffer) => xwdColour(xwd, 1306, 600) === "#0056d2";
  try {
    await expect.poll(lane.log, { timeout: 120000, interval: 250 }).toContain("ui: test: reloading with a card payment and cash taken");
    await expect.poll(booted, { timeout: 60000, interval: 250 }).toBe(2);
    expect(lane.log()).toContain(`[WARN] ui: boot: ${RESTORED}`);
    expect(lane.log()).not.toContain("[ERROR] ui: test:");

    lane.burst(CASHIER_BADGE);
    // The screenshot to look at has the toast over the restored sale; what it says is checked in the log above.
    await expect.poll(() => onTill(lane.shot("window-reload-restored-1366.png")), { timeout: 30000, interval: 100 }).toBe(true);
  } finally {
    await lane.stop();
    rmSync(dir, { recursive: true, force: true });
  }
}, paced(240000));
