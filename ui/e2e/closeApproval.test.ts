// The close's approval asks for what it needs: the supervisor's field has the focus as the step
// opens, so a code:PIN typed at once signs the difference off; "Approve and close" or Enter with
// nothing given says what is missing; and the Z report that follows takes Enter on its "Done". In
// Chromium and in the window, with the keys a person types.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { expect, test } from "vitest";
import { hostAndChromium } from "./support/hostAndChromium";
import { lanePage } from "./support/lanePage";
import { selling, SEFI, signedIn } from "./support/lanePages";
import { paced } from "./support/pace";
import { pageBundle } from "./support/pageBundle";
import { startScreenWindow } from "./support/screenWindow";
import { textNow } from "./support/textNow";

const SUPERVISOR = "900:9175";
const MISSING = "A supervisor must approve: enter their code:PIN or tap their badge.";
const shots = new URL("../../build/screenshots/", import.meta.url).pathname;

const served = hostAndChromium();

const openTills = async () => (await served.host.call<Array<{ n: number }>>("/api/db/query", { sql: "SELECT COUNT(*) AS n FROM till_session WHERE status = 'open'", params: [] }))[0]!.n;

/** From the selling screen: the drawer counted as empty, so the close asks for a supervisor. */
async function countDiffers(page: Page) {
  const lane = lanePage(page);
  await page.keyboard.press("F10");
  await lane.shown("Shift menu");
  await lane.button(/^Close shift/).click();
  await lane.button(/^Submit count/).click();
  await expect.poll(() => textNow(lane.dialog("Shift menu").getByRole("heading"))).toBe("Count differs from expected");
}

test("in Chromium: code:PIN typed as the step opens approves; Enter on the Z report is Done; Approve and close with nothing given says what is missing", async () => {
  const { page, lane } = await signedIn(served.browser, served.host, SEFI);
  await selling(page);
  await countDiffers(page);
  const field = page.getByLabel("Supervisor code:PIN or badge");
  expect(await field.evaluate((el) => el === document.activeElement)).toBe(true);
  // A person's keys, well apart: typed all at once they would be a reader's burst.
  await page.keyboard.type(SUPERVISOR, { delay: 120 });
  await page.keyboard.press("Enter");
  await expect.poll(() => textNow(page.locator(".report h3"))).toMatch(/^Z report No\. 00001 · /);
  expect(await lane.focused()).toBe("Done");
  await page.screenshot({ path: `${shots}close-z-report-focused-1366.png` });
  expect(await openTills()).toBe(0);
  await page.keyboard.press("Enter");
  await lane.shown("Open shift");

  await page.keyboard.press("Enter");
  await lane.ready();
  await countDiffers(page);
  await lane.button("Approve and close").click();
  await expect.poll(() => lane.dialog("Shift menu").getByRole("alert").allTextContents()).toContain(MISSING);
  await page.screenshot({ path: `${shots}close-approval-missing-1366.png` });
  expect(await openTills()).toBe(1);
  await field.fill(SUPERVISOR);
  await lane.button("Approve and close").click();
  await expect.poll(() => textNow(page.locator(".report h3"))).toMatch(/^Z report No\. 00002 · /);
}, paced(180000));

test("in the window: Enter at once on the empty approval says what is missing; code:PIN and Enter approve; Enter on the Z report is Done", async () => {
  const dir = mkdtempSync(join(tmpdir(), "pos-close-approval-script-"));
  const script = join(dir, "page.js");
  writeFileSync(script, await pageBundle("e2e/support/closeApprovalInWindow.ts"));
  const screen = await startScreenWindow({ width: 1366, height: 768, args: ["--devtools"], env: { POS_DEV_PAGE_SCRIPT: script } });
  try {
    const step = async (name: string) => {
      const pattern = new RegExp(`ui: test: step ${name}: (.*)`);
      await expect.poll(() => screen.log().match(/\[ERROR\] ui: test: (.*)/)?.[1] ?? pattern.test(screen.log()), { timeout: paced(120000), interval: 100 }).toBe(true);
      return screen.log().match(pattern)![1];
    };
    expect(await step("approval")).toBe("Count differs from expected | focus field Supervisor code:PIN or badge");
    screen.x("key", "Return");
    expect(await step("empty")).toBe(`${MISSING} | focus field Supervisor code:PIN or badge`);
    screen.shot("window-close-approval-missing-1366.png");
    screen.x("type", "--delay", "120", SUPERVISOR);
    screen.x("key", "Return");
    expect(await step("z-report")).toMatch(/^Z report No\. 00001 · .* \| focus Done$/);
    screen.shot("window-close-z-report-focused-1366.png");
    screen.x("key", "Return");
    await expect.poll(screen.log, { timeout: paced(60000), interval: 250 }).toContain("ui: test: open shift after Done");
    expect(screen.log()).not.toMatch(/\[ERROR\]/);
  } finally {
    await screen.stop();
    rmSync(dir, { recursive: true, force: true });
  }
}, paced(300000));
