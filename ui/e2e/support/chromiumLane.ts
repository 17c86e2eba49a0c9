// A lane of its own in Chromium for a test file: the real host, and its page at sign-in.
import { readFileSync } from "node:fs";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, expect } from "vitest";
import { startHost, type RunningHost } from "../host";
import { launchChromium } from "./browser";
import { lanePage } from "./lanePage";
import { paced } from "./pace";
import { setPageClockAhead } from "./pageClockAhead";
import { showPageOnFailure } from "./showPageOnFailure";

export interface ChromiumLane {
  host: RunningHost;
  browser: Browser;
  page: Page;
  lane: ReturnType<typeof lanePage>;
}

/**
 * Starts the host and its page at sign-in before the tests of the enclosing block, and stops
 * them after; `idleLockMinutes` is set before the page loads, whose clock is then the test's
 * (`page.clock.fastForward` brings the idle lock), and with `pageClockAheadMs` the page's own clock
 * (performance.now(), the stamps of its own events) stands that far ahead of the input's stamps, as a display server's clock may
 * stand apart from the page's. The fields are there once they start.
 */
export function chromiumLane(idleLockMinutes?: number, pageClockAheadMs?: number): ChromiumLane {
  const at = {} as ChromiumLane;
  beforeAll(async () => {
    at.host = await startHost();
    at.browser = await launchChromium();
    at.page = await (await at.browser.newContext({ viewport: { width: 1366, height: 768 } })).newPage();
    at.lane = lanePage(at.page);
    if (pageClockAheadMs !== undefined) {
      await at.page.addInitScript(setPageClockAhead, pageClockAheadMs);
    }
    const signIn = at.lane.dialog("Sign in");
    await at.page.goto(`${at.host.base}/?token=${at.host.token}`, { timeout: paced(120000) });
    await signIn.waitFor({ timeout: paced(120000) });
    if (idleLockMinutes !== undefined) {
      const cfg = await at.host.call<Record<string, any>>("/api/hal/lane_config");
      cfg.ui.idleLockMinutes = idleLockMinutes;
      at.host.writeConfig(cfg);
      await at.page.clock.install();
      await at.page.reload({ timeout: paced(120000) });
      await signIn.waitFor({ timeout: paced(120000) });
    }
  }, paced(300000));
  afterAll(async () => {
    await at.browser?.close();
    await at.host?.stop();
  });
  showPageOnFailure(() => at.page, () => readFileSync(at.host.logFile, "utf8").split("\n"));
  return at;
}

/** From the sign-in screen: the employee signs in by number and PIN and opens the till, ready to sell. */
export async function openTill({ lane }: ChromiumLane, code: string, pin: string) {
  await lane.pad(code, "Next");
  await lane.pad(pin, "Sign in");
  await lane.shown("Open shift", 30000);
  await lane.button(/^Open shift with/).click();
  await lane.ready(30000);
}
