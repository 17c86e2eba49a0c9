import { chromium, type Browser } from "playwright-core";

/** Debian's Chromium, headless, quiet: it fetches nothing of its own during a test. */
export function launchChromium(): Promise<Browser> {
  return chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
}
