import { resolve } from "node:path";
import type { Browser, Page } from "playwright-core";
import { build } from "vite";
import type { CfdState, CustomerAction } from "../../src/cfd/cfdState";
import type { RunningHost } from "../host";

let bundle: Promise<string> | undefined;

/** The real publisher and offers code as one script, built once per test file. */
function laneScript(): Promise<string> {
  bundle ??= build({
    configFile: false,
    logLevel: "silent",
    build: {
      write: false,
      minify: false,
      lib: { entry: resolve(__dirname, "cfdLaneEntry.ts"), formats: ["iife"], name: "cfdLane" },
    },
  }).then((out) => {
    const result = Array.isArray(out) ? out[0]! : out;
    if (!("output" in result)) throw new Error("the lane script did not build");
    return result.output[0].code;
  });
  return bundle;
}

/**
 * A second page of the lane's origin that publishes as the cashier page does: one CfdPublisher on
 * "pos-cfd" with a 2,000 ms heartbeat. Its customer actions are collected in the page.
 */
export class CfdLanePage {
  private constructor(readonly page: Page) {}

  static async open(browser: Browser | { newPage(): Promise<Page> }, host: RunningHost, offers?: string[]): Promise<CfdLanePage> {
    const page = await browser.newPage();
    // Any document of the origin will do; the image needs no token and runs no script of its own.
    await page.goto(`${host.base}/icon.png`);
    await page.evaluate(await laneScript());
    await page.evaluate((offers) => {
      const w = window as unknown as { cfdLane: typeof import("./cfdLaneEntry"); lane: unknown; actions: unknown[] };
      if (offers) w.cfdLane.saveOffers(localStorage, offers);
      const publisher = new w.cfdLane.CfdPublisher(w.cfdLane.openCfdChannel("pos-cfd"), 2000);
      w.actions = [];
      publisher.onCustomerAction((a) => w.actions.push(a));
      w.lane = publisher;
    }, offers);
    return new CfdLanePage(page);
  }

  publish(state: CfdState): Promise<void> {
    return this.page.evaluate((s) => (window as unknown as { lane: { publish(s: CfdState): void } }).lane.publish(s), state);
  }

  actions(): Promise<CustomerAction[]> {
    return this.page.evaluate(() => (window as unknown as { actions: CustomerAction[] }).actions);
  }

  /** The cashier page stops, as when it is closed or stalls. */
  close(): Promise<void> {
    return this.page.close();
  }
}
