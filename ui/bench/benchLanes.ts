// The lane's page for a benchmark that presses in it, in Chromium and in the real window, with a
// script of the benchmark's own run in the page, and the busy loops a loaded phase runs beside.
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { startHost } from "../e2e/host";
import { launchChromium } from "../e2e/support/browser";
import { pageBundle } from "../e2e/support/pageBundle";
import { startScreenWindow, type ScreenWindow } from "../e2e/support/screenWindow";

/** The lane in Chromium at the design size, `script` (a path under ui/) run in its page once Sign in shows; `log` reads the host's log. */
export async function inChromium(script: string, run: (page: Page, log: () => string) => Promise<void>): Promise<void> {
  const host = await startHost();
  const browser = await launchChromium();
  try {
    const page = await (await browser.newContext({ viewport: { width: 1366, height: 768 } })).newPage();
    await page.goto(`${host.base}/?token=${host.token}`);
    await page.getByRole("dialog", { name: "Sign in" }).waitFor();
    await page.evaluate(await pageBundle(script));
    await run(page, () => readFileSync(host.logFile, "utf8"));
  } finally {
    await browser.close();
    await host.stop();
  }
}

/** The lane in the real window under Xvfb at the design size, `script` (a path under ui/) run in its page once it has loaded. */
export async function inWindow(script: string, run: (lane: ScreenWindow) => Promise<void>): Promise<void> {
  const dir = mkdtempSync(join(tmpdir(), "pos-bench-window-"));
  const bundle = join(dir, "page.js");
  writeFileSync(bundle, await pageBundle(script));
  const lane = await startScreenWindow({ width: 1366, height: 768, args: ["--devtools"], env: { POS_DEV_PAGE_SCRIPT: bundle } });
  try {
    await run(lane);
  } finally {
    await lane.stop();
    rmSync(dir, { recursive: true, force: true });
  }
}

/** Runs `phase` beside `count` busy loops, which end with it. */
export async function besideBusyLoops<T>(count: number, phase: () => Promise<T>): Promise<T> {
  const busy = Array.from({ length: count }, () => spawn("sh", ["-c", "while :; do :; done"], { stdio: "ignore" }));
  try {
    return await phase();
  } finally {
    for (const loop of busy) loop.kill("SIGKILL");
  }
}
