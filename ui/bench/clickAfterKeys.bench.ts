// A click right after typed keys against a click alone, in Chromium and in the real window under
// Xvfb: until the screen shows what the click did (the pad's 7 in the lane's entry), after "123"
// typed at 50 ms a key on the lane, and with no key before it. A click waits only for keys still on
// their way, so the two should take alike. Timed from the press as made (its stamp), which on a
// busy machine includes the page still drawing the keys before it, and from the press reaching
// the page, which is what the lane adds. Baseline, in the same run and page: the click alone.
// Rounds alternate, first on an idle machine, then with CLICK_LOAD (default 8) busy loops started
// by the benchmark; CLICK_ROUNDS rounds of each (default 20).
import { test } from "vitest";
import { besideBusyLoops, inChromium, inWindow } from "./benchLanes";
import { nextLogLine } from "./nextLogLine";
import { median, quantile } from "./stats";

const ROUNDS = Number(process.env.CLICK_ROUNDS ?? 20);
const LOAD = Number(process.env.CLICK_LOAD ?? 8);
const CASES = { alone: "7", "after keys": "1237" } as const;
type Case = keyof typeof CASES;
type Timed = "made" | "reached";

/** What the engine's driver does for a round: the click alone, or "123" typed at 50 ms a key and the click at once. */
type Press = (kind: Case, x: string, y: string) => Promise<void>;

const ms = (n: number) => `${n.toFixed(0).padStart(5)} ms`;
const ratio = (a: number, b: number) => `${(a / Math.max(b, 1)).toFixed(2)}x`;

/** Rounds of both cases, idle and then loaded, with the figures of each phase. */
async function measure(engine: string, log: () => string, press: Press) {
  let at = 0;
  const phase = async (label: string) => {
    const took: Record<Case, Record<Timed, number[]>> = { alone: { made: [], reached: [] }, "after keys": { made: [], reached: [] } };
    for (let i = 0; i < ROUNDS * 2; i++) {
      const [ready, end] = await nextLogLine(log, /ui: bench: ready (alone|after keys) (\d+): seven at (\d+) (\d+)\n/g, at);
      const kind = ready[1] as Case;
      await press(kind, ready[3]!, ready[4]!);
      // The window's presses are stamped by the display server, whose clock may stand a few
      // milliseconds from the page's: timed from the stamp, a press can seem to take less than nothing.
      const [said, after] = await nextLogLine(log, new RegExp(`ui: bench: ${kind} ${ready[2]}: made (-?[\\d.]+) reached (-?[\\d.]+), entry (\\d*)\\n`, "g"), end);
      if (said[3] !== CASES[kind]) throw new Error(`${engine}, ${kind}: the entry shows ${said[3]}, not ${CASES[kind]}`);
      took[kind].made.push(Number(said[1]));
      took[kind].reached.push(Number(said[2]));
      at = after;
    }
    console.log(`${engine}, ${label}: until the screen shows the click, median / p90`);
    for (const from of ["made", "reached"] as const) {
      const [alone, keys] = [took.alone[from], took["after keys"][from]];
      console.log(`  from the press ${from === "made" ? "as made  " : "reaching the page"}`);
      console.log(`    click alone             ${ms(median(alone))} ${ms(quantile(alone, 0.9))}`);
      console.log(`    click after typed keys  ${ms(median(keys))} ${ms(quantile(keys, 0.9))}`);
      console.log(`    ratio                   ${ratio(median(keys), median(alone)).padStart(8)} ${ratio(quantile(keys, 0.9), quantile(alone, 0.9)).padStart(8)}`);
      // The window's page reads its clock in whole milliseconds: at a few milliseconds, one more is a large ratio.
      console.log(`    more than alone         ${ms(median(keys) - median(alone))} ${ms(quantile(keys, 0.9) - quantile(alone, 0.9))}`);
    }
  };
  await phase("idle");
  await besideBusyLoops(LOAD, () => phase(`${LOAD} busy loops`));
}

test("a click right after typed keys against a click alone, in Chromium", () =>
  inChromium("bench/clickAfterKeysInPage.ts", async (page, log) => {
    const seven = page.getByRole("group", { name: "Number pad" }).getByRole("button", { name: "7", exact: true });
    await measure("Chromium", log, async (kind) => {
      const box = (await seven.boundingBox())!;
      if (kind === "after keys") await page.keyboard.type("123", { delay: 50 });
      await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    });
  }));

test("a click right after typed keys against a click alone, in the window", () =>
  inWindow("bench/clickAfterKeysInPage.ts", (lane) =>
    measure("the window", lane.log, async (kind, x, y) => {
      if (kind === "after keys") lane.x("type", "--delay", "50", "123");
      lane.x("mousemove", x, y, "click", "1");
    }),
  ));
