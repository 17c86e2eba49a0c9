import type { Locator } from "playwright-core";

/**
 * The text of the one element `locator` finds, read as it stands (null while there is none).
 * Playwright's own `textContent()` first waits for the element under its own timeout, which the
 * limit of a poll around it cannot cut short: a missing element then ends the test by the test's
 * timeout instead of showing what the poll last saw.
 */
export async function textNow(locator: Locator): Promise<string | null> {
  const texts = await locator.allTextContents();
  if (texts.length > 1) throw new Error(`${locator} matches ${texts.length} elements`);
  return texts[0] ?? null;
}
