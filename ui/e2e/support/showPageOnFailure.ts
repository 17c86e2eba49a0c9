import type { Page } from "playwright-core";
import { beforeEach } from "vitest";
import { pageTrace } from "./pageTrace";

/**
 * After a failed test, prints what the page showed and the lane's last log lines: a poll that
 * failed then says what the screen held instead of only what it did not. A page traced with
 * `tracePage` adds what reached it.
 */
export function showPageOnFailure(page: () => Page | undefined, logLines: () => string[]): void {
  beforeEach(({ onTestFailed }) => {
    onTestFailed(async () => {
      const shown = await page()
        ?.locator("body")
        .innerText({ timeout: 5000 })
        .catch((e: unknown) => `(not read: ${String(e)})`);
      const lines = (() => {
        try {
          return logLines().slice(-20);
        } catch (e) {
          return [`(not read: ${String(e)})`];
        }
      })();
      const shownPage = page();
      const trace = shownPage && (await pageTrace(shownPage).catch((e: unknown) => `(not read: ${String(e)})`));
      const traced = trace ? `\n\nWhat reached the page:\n${trace}` : "";
      console.error(`The page showed:\n${shown ?? "(no page)"}\n\nThe lane's last log lines:\n${lines.join("\n")}${traced}`);
    });
  });
}
