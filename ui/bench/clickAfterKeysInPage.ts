// Runs inside the lane's page, in Chromium or in the window, while the click benchmark presses:
// the till is opened, then each round empties the entry, logs "bench: ready <case> <n>: seven at
// <x> <y>" and, once the pad's 7 shows in the entry, how long after the press was made, and after
// it reached the page, the screen showed it: "bench: <case> <n>: made <ms> reached <ms>, entry <text>".
import { logLine } from "../src/host/logLine";
import { onScreen, openTill, painted, until } from "../e2e/support/pageActions";

const say = (what: string) => logLine("INFO", `bench: ${what}`);
const entry = () => document.querySelector(".entry-text")?.textContent ?? "";
const pad = (name: string) => [...document.querySelectorAll<HTMLButtonElement>('[aria-label="Number pad"] button')].find((b) => (b.getAttribute("aria-label") ?? b.textContent) === name)!;

// The press as the page took it: stamped when it was made, and when it reached the page.
let madeAt = NaN;
let reachedAt = NaN;
window.addEventListener(
  "pointerdown",
  (e) => {
    if (!e.isTrusted) return;
    madeAt = e.timeStamp;
    reachedAt = performance.now();
  },
  true,
);

/** When the screen next shows the entry ending in 7: the change, once drawn. */
const sevenShown = () =>
  new Promise<number>((shown) => {
    const seen = () => {
      if (!entry().endsWith("7")) return false;
      observer.disconnect();
      requestAnimationFrame(() => shown(performance.now()));
      return true;
    };
    const observer = new MutationObserver(seen);
    observer.observe(document.body, { childList: true, subtree: true, characterData: true });
  });

async function round(name: string) {
  pad("Clear").click();
  await until(() => entry() === "");
  await painted();
  const shown = sevenShown();
  say(`ready ${name}: seven at ${onScreen(pad("7"))}`);
  const at = await shown;
  say(`${name}: made ${(at - madeAt).toFixed(1)} reached ${(at - reachedAt).toFixed(1)}, entry ${entry()}`);
}

async function walk() {
  await openTill("101", "7639");
  for (let n = 1; ; n++) {
    await round(`alone ${n}`);
    await round(`after keys ${n}`);
  }
}

walk().catch((e: unknown) => logLine("ERROR", `bench: ${e instanceof Error ? e.message : String(e)}`));
