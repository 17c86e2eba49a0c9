import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, expect, test } from "vitest";
import { startHost, type RunningHost } from "./host";
import { launchChromium } from "./support/browser";
import { pageBundle } from "./support/pageBundle";
import { printedLines, SAMPLE_RECEIPT_LINES } from "./support/printedText";

let host: RunningHost;
let browser: Browser;
let bundle: string;
const dir = mkdtempSync(join(tmpdir(), "pos-documents-"));

beforeAll(async () => {
  [host, bundle] = await Promise.all([startHost(), pageBundle("e2e/support/documentsInPage.ts")]);
  browser = await launchChromium();
});
afterAll(async () => {
  await browser?.close();
  await host?.stop();
  rmSync(dir, { recursive: true, force: true });
});

/** The lane's page from the development server (with its policy header) and the documents code in it. */
async function lanePage(): Promise<Page> {
  const page = await browser.newPage();
  await page.goto(`${host.base}/?token=${host.token}`);
  await page.evaluate(bundle);
  return page;
}

declare const posDocuments: { sampleDocument(): string; printHtml(html: string): void };

test("a receipt document under the page's policy: its style and logo apply, and it lays out on one A4 page", async () => {
  const page = await lanePage();
  const refused: string[] = [];
  page.on("console", (m) => m.text().includes("Content Security Policy") && refused.push(m.text()));
  await page.evaluate(() => {
    document.open();
    document.write(posDocuments.sampleDocument());
    document.close();
  });
  const shown = await page.evaluate(() => ({
    logo: (document.querySelector("header img") as HTMLImageElement).naturalWidth,
    rule: getComputedStyle(document.querySelector("header")!).borderBottom,
    total: getComputedStyle(document.querySelector("tr.big td")!).fontSize,
  }));
  expect(shown).toEqual({ logo: 1, rule: "3px solid rgb(0, 86, 210)", total: "17px" });
  expect(refused).toEqual([]);

  const pdf = join(dir, "receipt.pdf");
  writeFileSync(pdf, await page.pdf({ preferCSSPageSize: true }));
  expect(execFileSync("pdfinfo", [pdf], { encoding: "utf8" })).toMatch(/Pages:\s+1\n[\s\S]*Page size:.* pts \(A4\)/);
  expect(printedLines(pdf)).toEqual(SAMPLE_RECEIPT_LINES);
});

// The page's clock stands still from here on, so a slow moment on a loaded machine cannot bring
// the 60 s removal forward.
async function holdClock(page: Page) {
  await page.clock.pauseAt(Date.now() + 5_000);
}

test("printHtml puts the document in a hidden frame and removes it 60 s after printing", async () => {
  const page = await browser.newPage();
  await page.clock.install();
  await page.goto(`${host.base}/?token=${host.token}`);
  await page.evaluate(bundle);
  await holdClock(page);
  await page.evaluate(() => posDocuments.printHtml("<!DOCTYPE html><p>Receipt 42</p>"));
  const frame = page.locator("iframe");
  expect(await frame.getAttribute("aria-hidden")).toBe("true");
  expect(await frame.getAttribute("style")).toBe("position:fixed;right:0;bottom:0;width:0;height:0;border:0;visibility:hidden");
  await expect.poll(() => page.frames()[1]?.textContent("p")).toBe("Receipt 42");
  await page.clock.runFor(59_000);
  expect(await frame.count()).toBe(1);
  await page.clock.runFor(1_000);
  expect(await frame.count()).toBe(0);
});

test("a frame that never loads is given up after 60 s and logged", async () => {
  const page = await browser.newPage();
  await page.clock.install();
  await page.route("**/never.png", () => undefined);
  await page.goto(`${host.base}/?token=${host.token}`);
  await page.evaluate(bundle);
  await holdClock(page);
  await page.evaluate(() => posDocuments.printHtml('<!DOCTYPE html><img src="/never.png">'));
  await page.clock.runFor(59_000);
  expect(await page.locator("iframe").count()).toBe(1);
  await page.clock.runFor(1_000);
  expect(await page.locator("iframe").count()).toBe(0);
  await expect.poll(() => readFileSync(host.logFile, "utf8")).toMatch(/\[WARN\] ui: documents: the document frame did not load; nothing printed/);
});

test("printHtml without a page body logs it and returns", async () => {
  const page = await lanePage();
  const thrown = await page.evaluate(() => {
    document.body.remove();
    try {
      posDocuments.printHtml("<p>x</p>");
      return null;
    } catch (e) {
      return String(e);
    }
  });
  expect(thrown).toBeNull();
  await expect.poll(() => readFileSync(host.logFile, "utf8")).toMatch(/\[WARN\] ui: documents: no page body to print from/);
});
