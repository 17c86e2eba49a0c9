import type { Page } from "playwright-core";
import { beforeEach } from "vitest";

/**
 * After a failed test, prints what the page showed and the lane's last log lines: a poll that
 * failed then says what the screen held instead of only what it did not.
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
      console.error(`The page showed:\n${shown ?? "(no page)"}\n\nThe lane's last log lines:\n${lines.join("\n")}`);
    });
  });
}
