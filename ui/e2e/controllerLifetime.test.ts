// A lane controller lives as long as its cashier: the real AppShell, in Chromium, over the lane as
// the boot composes it on a real host with a loopback printer. Cashiers sign in and out; the shell
// alone makes and drops the controllers.
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, expect, test } from "vitest";
import { startHost, type RunningHost } from "./host";
import { launchChromium } from "./support/browser";
import { FakePrinter } from "./support/fakePrinter";
import { pageBundle } from "./support/pageBundle";
import type { start } from "./support/shellInPage";
import { sendBurst } from "./support/wedgeBurst";

type Shell = Awaited<ReturnType<typeof start>>;

let host: RunningHost;
let printer: FakePrinter;
let browser: Browser;
let page: Page;

beforeAll(async () => {
  [host, printer, browser] = await Promise.all([startHost(), FakePrinter.start(), launchChromium()]);
  // The host connects only to the printer its stored configuration names.
  await host.usePrinterPort(printer.port);
  page = await browser.newPage({ viewport: { width: 1366, height: 768 } });
  // Any document of the lane's origin will do: the shell is the page.
  await page.goto(`${host.base}/icon.png`);
  await page.evaluate(await pageBundle("e2e/support/shellInPage.ts"));
  await page.evaluate(
    async ([token, base, port]) => {
      const w = window as unknown as { posTestBundle: typeof import("./support/shellInPage"); shell: unknown };
      w.shell = await w.posTestBundle.start(token, base, port);
    },
    [host.token, host.base, printer.port] as const,
  );
});
afterAll(async () => {
  await browser?.close();
  await printer?.stop();
  await host?.stop();
});

/** Calls the shell page's helper `name` and answers what it answered. */
function shell<K extends keyof Shell>(name: K, ...args: Shell[K] extends (...a: infer A) => unknown ? A : never) {
  return page.evaluate(
    ([name, args]) => (window as unknown as { shell: Record<string, (...a: unknown[]) => unknown> }).shell[name]!(...args),
    [name, args] as const,
  ) as Promise<Awaited<Shell[K] extends (...a: never[]) => infer R ? R : never>>;
}

test("each sign-in holds one scale and one printer listener and each sign-out drops them; a printer drop reaches the customer display from the cashier on screen only", async () => {
  for (let i = 0; i < 20; i++) {
    expect(await shell("signIn", "101", "7639"), `sign-in ${i + 1}`).toEqual([1, 1]);
    if (i < 19) expect(await shell("signOut"), `sign-out ${i + 1}`).toEqual([0, 0]);
  }
  expect(await shell("made")).toBe(20);

  const scan = async (productId: string, lines: number) => {
    await page.evaluate(sendBurst, await shell("codeOf", productId));
    await expect.poll(() => shell("lines")).toBe(lines);
    await expect.poll(async () => (await shell("snapshotLines")).includes(lines)).toBe(true);
  };
  // One item on screen, the printer drops, a second item: a controller no longer on screen would
  // publish its own empty sale between the two.
  await scan("rice5", 1);
  await printer.stop();
  await expect.poll(() => shell("printer")).toBe("down");
  await scan("oil", 2);
  const lines = await shell("snapshotLines");
  expect(lines.slice(lines.indexOf(1)).filter((n) => n === 0)).toEqual([]);
});
