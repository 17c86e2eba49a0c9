import type { Browser } from "playwright-core";
import { afterAll, beforeAll } from "vitest";
import { startHost, type RunningHost } from "../host";
import { launchChromium } from "./browser";

/** A development server and a Chromium that a file's tests share: started before the first test, stopped after the last. */
export function hostAndChromium(): { readonly host: RunningHost; readonly browser: Browser } {
  let host: RunningHost | undefined;
  let browser: Browser | undefined;
  beforeAll(async () => {
    host = await startHost();
    browser = await launchChromium();
  });
  afterAll(async () => {
    await browser?.close();
    await host?.stop();
  });
  const started = <T,>(it: T | undefined): T => {
    if (it === undefined) throw new Error("the development server and Chromium start before the file's first test");
    return it;
  };
  return {
    get host() {
      return started(host);
    },
    get browser() {
      return started(browser);
    },
  };
}
