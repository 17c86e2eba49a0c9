import type { Page } from "playwright-core";

/**
 * A record the page keeps of what reached it: each key press with where it went and whether the
 * page dropped it, each change of the dialogs, rows and notice it shows, and what its page stream
 * told it. Printed after a failed test, it tells a key that never arrived from one the page lost,
 * and a dialog a fault closed from one that never opened.
 */
function record(): void {
  const w = window as unknown as { __trace?: string[] };
  if (w.__trace) return;
  const trace: string[] = [];
  w.__trace = trace;
  const t0 = performance.timeOrigin;
  const note = (line: string) => {
    trace.push(`${new Date(t0 + performance.now()).toISOString().slice(11, 23)} ${line}`);
    if (trace.length > 400) trace.splice(0, trace.length - 400);
  };
  const where = (target: EventTarget | null) => {
    if (!(target instanceof Element)) return String(target);
    const label = target.getAttribute("aria-label") ?? target.textContent?.trim().slice(0, 24) ?? "";
    return `${target.tagName.toLowerCase()}${target.className ? "." + String(target.className).split(" ")[0] : ""} "${label}"`;
  };
  for (const type of ["keydown", "keyup"] as const) {
    // Heard first, before any of the page's own listeners can stop it; whether the page kept the
    // press from its default is known once the event has gone everywhere.
    window.addEventListener(
      type,
      (e) => {
        note(`${type} ${e.key} at ${where(e.target)}`);
        const at = trace.length - 1;
        setTimeout(() => {
          if (e.defaultPrevented && trace[at]?.includes(`${type} ${e.key}`)) trace[at] += " (default prevented)";
        });
      },
      { capture: true },
    );
  }
  window.addEventListener("click", (e) => note(`click at ${where(e.target)}`), { capture: true });
  let shown = "";
  // A sale screen put up anew (a new controller, a new claim on the lane) is told apart from one
  // whose content changed.
  let ledger: Element | null = null;
  let screens = 0;
  const look = () => {
    const now = document.querySelector(".ledger");
    if (now !== ledger && now !== null) screens++;
    ledger = now;
    const dialogs = [...document.querySelectorAll("[role=dialog]")].map((d) => d.getAttribute("aria-label")).join(", ");
    const rows = document.querySelectorAll(".ledger-row").length;
    const toast = document.querySelector(".toast")?.textContent ?? "";
    const heading = document.querySelector("h1, h2")?.textContent ?? "";
    const seen = `sale screen ${ledger ? screens : "none"} dialogs [${dialogs}] rows ${rows} toast "${toast}" heading "${heading}" focus ${where(document.activeElement)}`;
    if (seen !== shown) note((shown = seen));
  };
  new MutationObserver(look).observe(document, { childList: true, subtree: true, characterData: true });
  const Source = window.EventSource;
  window.EventSource = class extends Source {
    constructor(url: string | URL, init?: EventSourceInit) {
      super(url, init);
      const name = String(url).replace(/\?.*/, "");
      // The device streams speak many times a second; the page stream's few events are the lane's.
      if (name.endsWith("/api/page")) this.addEventListener("message", (m) => note(`page stream: ${String((m as MessageEvent).data).slice(0, 120)}`));
      this.addEventListener("error", () => note(`stream ${name} ended`));
    }
  };
  window.addEventListener("pagehide", () => note("page left"));
}

/** Starts the record on the page now and on every load after. */
export async function tracePage(page: Page): Promise<void> {
  await page.addInitScript(record);
  await page.evaluate(record);
}

/** The page's record, oldest first. */
export async function pageTrace(page: Page): Promise<string> {
  const lines = await page.evaluate(() => (window as unknown as { __trace?: string[] }).__trace ?? []);
  return lines.join("\n");
}
