import type { Page, Route } from "playwright-core";
import { onTestFinished } from "vitest";

/**
 * Holds the page's requests to `path` (such as "/api/db/batch") whose body holds `marker` until
 * released, as on a slow disk or a busy host; every other request goes on. `reached` resolves once
 * the first is held. A test that ends before the release lets them go, so that no later test waits.
 */
export async function holdRequests(page: Page, path: string, marker: string) {
  let letGo = () => {};
  const held = new Promise<void>((r) => (letGo = r));
  let seen = () => {};
  const reached = new Promise<void>((r) => (seen = r));
  const passing: Array<Promise<void>> = [];
  const handler = (route: Route) => {
    if (!(route.request().postData() ?? "").includes(marker)) return route.continue();
    seen();
    const passed = held.then(() => route.continue());
    passing.push(passed);
    return passed;
  };
  await page.route(`**${path}`, handler);
  let released: Promise<void> | undefined;
  const release = () =>
    (released ??= (async () => {
      letGo();
      await Promise.all(passing);
      await page.unroute(`**${path}`, handler);
    })());
  onTestFinished(release);
  return { reached, release };
}
