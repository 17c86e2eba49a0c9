import { chromium, type Browser } from "playwright-core";

/**
 * How long a page's navigation or action may take before it is given up: a limit, not an
 * expectation. End-to-end files run side by side, and beside other work, so a page load that
 * takes a second on a quiet machine took over 30 s (Playwright's own default) at load 60 on 8
 * cores.
 */
const PAGE_LIMIT_MS = 120_000;

/**
 * Debian's Chromium, headless, quiet: it fetches nothing of its own during a test. Every page it
 * opens, by newPage() or in a context of its own, waits up to PAGE_LIMIT_MS unless told otherwise.
 */
export async function launchChromium(): Promise<Browser> {
  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
  // newPage() makes its page's context through newContext(), so this reaches both.
  const newContext = browser.newContext.bind(browser);
  browser.newContext = async (options) => {
    const context = await newContext(options);
    context.setDefaultTimeout(PAGE_LIMIT_MS);
    return context;
  };
  return browser;
}
