// A store's live lane in the real window under Xvfb: Staff's "PIN set" says when the store's own
// PINs from "seedPins" were set, in WebKitGTK as in Chromium (liveLane.test.ts).
import { randomBytes } from "node:crypto";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { expect, test } from "vitest";
import { defaultLaneConfig } from "../src/core/config/laneConfig";
import { pageBundle } from "./support/pageBundle";
import { paced } from "./support/pace";
import { startScreenWindow } from "./support/screenWindow";
import { STORE_PINS } from "./support/storePins";

/** The en-GB day/month/year of a time in this machine's time zone. */
const dayOf = (t: number) => new Date(t).toLocaleDateString("en-GB", { day: "2-digit", month: "2-digit", year: "numeric" });

test("in the window, Staff shows the day the store's PINs were set for each first employee of a lane made live", async () => {
  const dir = mkdtempSync(join(tmpdir(), "pos-live-staff-"));
  const script = join(dir, "page.js");
  writeFileSync(script, await pageBundle("e2e/support/liveStaffInWindow.ts"));
  const made = Date.now();
  const lane = await startScreenWindow({
    width: 1366,
    height: 768,
    args: ["--devtools"],
    env: { POS_DEV_PAGE_SCRIPT: script },
    beforeStart(dataDir) {
      const cfg = defaultLaneConfig(randomBytes(32).toString("hex"));
      const live = { mode: "live", features: { evat: false, card: false, momo: false }, seedPins: STORE_PINS };
      writeFileSync(join(dataDir, "lane.config.json"), JSON.stringify({ ...cfg, ...live, hardware: { printer: { type: "none" }, scale: { type: "none" } } }));
    },
  });
  try {
    const line = /ui: test: PIN set: (.*)\n/;
    await expect.poll(lane.log, { timeout: 120000, interval: 250 }).toMatch(line);
    lane.shot("window-backoffice-staff-live-lane-1366.png");
    // The lane was made between the two readings of the clock: a run over midnight may show either day.
    const days = [...new Set([dayOf(made), dayOf(Date.now())])];
    expect(days.map((day) => Object.keys(STORE_PINS).map((code) => `${code} ${day}`).join(", "))).toContain(lane.log().match(line)![1]);
    expect(lane.log()).not.toMatch(/\[ERROR\]/);
  } finally {
    await lane.stop();
    rmSync(dir, { recursive: true, force: true });
  }
}, paced(180000));
