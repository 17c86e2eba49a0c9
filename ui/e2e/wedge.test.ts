// The wedge detector attached to a real page in Chromium: which keys the page still sees.
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { chromium, type Browser } from "playwright-core";
import ts from "typescript";
import { afterAll, beforeAll, expect, test } from "vitest";

let browser: Browser;
beforeAll(async () => {
  browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox", "--disable-gpu", "--no-first-run"] });
});
afterAll(async () => {
  await browser?.close();
});

const detectorModule = ts.transpileModule(readFileSync(resolve(__dirname, "../src/lane/wedgeDetector.ts"), "utf8"), {
  compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 },
}).outputText;

test("a burst is swallowed and reported once; typed keys, text fields, modifiers and a detached page pass as they should", async () => {
  const page = await browser.newPage();
  await page.setContent('<input id="name"><input id="code" data-scan-capture>');
  await page.addScriptTag({ type: "module", content: `${detectorModule}\nwindow.attachWedge = attachWedge;` });
  await page.waitForFunction(() => "attachWedge" in window);

  const result = await page.evaluate(async () => {
    const seen: string[] = [];
    const scans: string[] = [];
    const keys: string[] = [];
    window.addEventListener("keydown", (e) => seen.push(e.key));
    const attach = (window as unknown as { attachWedge: typeof import("../src/lane/wedgeDetector").attachWedge }).attachWedge;
    const detach = attach(window, { immediateKeys: ["*"], maxInterKeyMs: 200, minLength: 6 }, {
      onScan: (data) => scans.push(data),
      onKeys: (k) => keys.push(...k),
    });
    const press = (key: string, target: EventTarget = document.body, init: KeyboardEventInit = {}) =>
      target.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...init }));
    // Gaps well beyond the burst limit, which is wide so a loaded machine still sees one burst.
    const quiet = () => new Promise((r) => setTimeout(r, 600));

    for (const ch of "6001234567890") press(ch);
    press("Enter");
    await quiet();
    press("4");
    await quiet();
    press("5", document.getElementById("name")!);
    press("8", document.getElementById("code")!);
    press("c", document.body, { ctrlKey: true });
    await quiet();
    detach();
    press("7");
    await quiet();
    return { seen, scans, keys };
  });

  expect(result.scans).toEqual(["6001234567890"]);
  expect(result.keys).toEqual(["4", "8"]);
  expect(result.seen).toEqual(["5", "c", "7"]);
});
