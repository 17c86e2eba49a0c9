// Keys lost or moved when a person types into one field after another, clicking each next field at
// once, in Chromium and in the real window under Xvfb: a product's name, selling price and cost, at
// 40 or 60 ms a key, each followed at once by a click on the next field. A key is lost when no field
// holds it, moved when it went into the field clicked after it: either way its own field lacks it.
// The only good figure is 0; the idle rounds are the baseline the busy ones are read against.
// KEYS_ROUNDS rounds each (default 25) on an idle machine, then beside KEYS_LOAD busy loops (default
// three a core) started by the benchmark.
import { availableParallelism } from "node:os";
import { test } from "vitest";
import { besideBusyLoops, inChromium, inWindow } from "./benchLanes";
import { nextLogLine } from "./nextLogLine";

const ROUNDS = Number(process.env.KEYS_ROUNDS ?? 25);
const LOAD = Number(process.env.KEYS_LOAD ?? 3 * availableParallelism());
const NAMES = ["Gari White", "Rice khel Gold", "Milo Tin", "Sardines Oval", "Bar Soap Blue"];

/** A round's texts: a name, a price and a cost a manager might type, different each round. */
function texts(n: number): [string, string, string] {
  const price = 10 + ((n * 37) % 90) + ((n * 13) % 100) / 100;
  const cost = 1 + ((n * 7) % 9) + ((n * 29) % 100) / 100;
  return [`${NAMES[n % NAMES.length]} ${n}`, price.toFixed(2), cost.toFixed(2)];
}

/** How many of the wanted characters a field lacks, in order: lost ones and ones typed elsewhere. */
function missing(got: string, want: string): number {
  const kept = Array.from({ length: got.length + 1 }, () => new Array<number>(want.length + 1).fill(0));
  for (let i = 1; i <= got.length; i++)
    for (let j = 1; j <= want.length; j++)
      kept[i]![j] = got[i - 1] === want[j - 1] ? kept[i - 1]![j - 1]! + 1 : Math.max(kept[i - 1]![j]!, kept[i]![j - 1]!);
  return want.length - kept[got.length]![want.length]!;
}

/** What the driver does for a round: types each text at `delay` ms a key, each followed at once by a click at the next place. */
type Typist = (typed: readonly string[], next: ReadonlyArray<readonly [string, string]>, delay: number) => Promise<void>;

async function measure(engine: string, log: () => string, type: Typist) {
  let at = 0;
  let n = 0;
  const phase = async (label: string) => {
    let typed = 0;
    let wrong = 0;
    const faults: string[] = [];
    for (let i = 0; i < ROUNDS; i++) {
      const [ready, end] = await nextLogLine(log, /ui: bench: ready (\d+): next at (\d+) (\d+) (\d+) (\d+) (\d+) (\d+)\n/g, at);
      const round = ready[1]!;
      const places = [0, 1, 2].map((f) => [ready[2 + 2 * f]!, ready[3 + 2 * f]!] as const);
      const want = texts(++n);
      await type(want, places, i % 2 === 0 ? 40 : 60);
      const [said, after] = await nextLogLine(log, new RegExp(`ui: bench: ${round}: (.*)\\n`, "g"), end);
      const held = [...said[1]!.matchAll(/"([^"]*)"/g)].map((m) => m[1]!);
      const lacking = [...want, ""].reduce((sum, text, f) => sum + missing(held[f] ?? "", text), 0);
      typed += want.join("").length;
      wrong += lacking;
      if (lacking > 0) faults.push(`${JSON.stringify(want)} -> ${JSON.stringify(held)}`);
      at = after;
    }
    console.log(`${engine}, ${label}: ${wrong} of ${typed} keys lost or moved, ${((wrong / typed) * 1000).toFixed(1)} per 1,000`);
    for (const fault of faults) console.log(`  ${fault}`);
    return wrong / typed;
  };
  const idle = await phase("idle");
  const loaded = await besideBusyLoops(LOAD, () => phase(`${LOAD} busy loops`));
  console.log(`${engine}: per 1,000 keys, busy against idle: ${(loaded * 1000).toFixed(1)} against ${(idle * 1000).toFixed(1)}`);
}

/** The X keys that type the text, for xdotool's key command. */
const keysyms = (text: string) => [...text].map((ch) => ({ ".": "period", " ": "space" })[ch] ?? ch);

test("keys lost or moved between clicks on the next field, in Chromium", () =>
  inChromium("bench/keysBetweenClicksInPage.ts", (page, log) =>
    measure("Chromium", log, async (typed, next, delay) => {
      for (const [f, text] of typed.entries()) {
        await page.keyboard.type(text, { delay });
        await page.mouse.click(Number(next[f]![0]), Number(next[f]![1]));
      }
      await page.keyboard.press("Pause");
    }),
  ));

test("keys lost or moved between clicks on the next field, in the window", () =>
  inWindow("bench/keysBetweenClicksInPage.ts", (lane) =>
    measure("the window", lane.log, async (typed, next, delay) => {
      // The keys go to the window under the pointer. One run of xdotool: each click follows the
      // last key of its field at once.
      lane.x("mousemove", "683", "30", ...typed.flatMap((text, f) => ["key", "--delay", String(delay), ...keysyms(text), "mousemove", next[f]![0], next[f]![1], "click", "1"]));
      lane.x("key", "Pause");
    }),
  ));
