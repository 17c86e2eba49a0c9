import { describe, expect, test } from "vitest";
import { BURST_STALL_MS, burstStart, oneBurst, WedgeDetector, type KeyRun, type WedgeEvent, type WedgeOptions } from "./wedgeDetector";

const LANE_TIMING: WedgeOptions = { immediateKeys: ["*"], maxInterKeyMs: 30, minLength: 6 };

/** Feeds [key, time] presses; answers the events and which presses were swallowed. */
function run(options: WedgeOptions, presses: Array<[string, number]>, tickAt?: number) {
  const detector = new WedgeDetector(options);
  const events: WedgeEvent[] = [];
  const swallowed = presses.map(([key, time]) => detector.feed(key, time, events));
  if (tickAt !== undefined) detector.tick(tickAt, events);
  return { events, swallowed };
}

const burst = (text: string, start: number, step: number): Array<[string, number]> =>
  [...text].map((ch, i) => [ch, start + i * step]);

describe("timing mode", () => {
  test("a 13-digit burst ended by Enter is one scan and every key is swallowed", () => {
    const keys = burst("6001234567890", 1000, 10);
    const { events, swallowed } = run(LANE_TIMING, [...keys, ["Enter", 1130]]);
    expect(events).toEqual([{ type: "scan", data: "6001234567890" }]);
    expect(swallowed.every(Boolean)).toBe(true);
  });

  test("five fast characters then Enter are handed back as keys and Enter reaches the page", () => {
    const { events, swallowed } = run(LANE_TIMING, [...burst("12345", 1000, 10), ["Enter", 1050]]);
    expect(events).toEqual([{ type: "keys", keys: ["1", "2", "3", "4", "5"] }]);
    expect(swallowed.at(-1)).toBe(false);
  });

  test("slow typing is held until the idle flush", () => {
    const { events } = run(LANE_TIMING, [["1", 1000]], 1081);
    expect(events).toEqual([{ type: "keys", keys: ["1"] }]);
    expect(run(LANE_TIMING, [["1", 1000]], 1080).events).toEqual([]);
  });

  test("a pause inside a burst hands back what came before and starts again", () => {
    const presses = [...burst("99", 1000, 10), ...burst("600123", 2000, 10), ["Enter", 2060] as [string, number]];
    expect(run(LANE_TIMING, presses).events).toEqual([
      { type: "keys", keys: ["9", "9"] },
      { type: "scan", data: "600123" },
    ]);
  });

  test("an immediate key hands back the held digits and passes through; named keys do too", () => {
    const star = run(LANE_TIMING, [["1", 1000], ["2", 1005], ["*", 1010]]);
    expect(star.events).toEqual([{ type: "keys", keys: ["1", "2"] }]);
    expect(star.swallowed).toEqual([true, true, false]);
    const back = run(LANE_TIMING, [["1", 1000], ["Backspace", 1005]]);
    expect(back.events).toEqual([{ type: "keys", keys: ["1"] }]);
    expect(back.swallowed).toEqual([true, false]);
  });

  test("Shift pressed around each capital neither ends the burst nor joins it, and reaches the page", () => {
    const presses: Array<[string, number]> = [];
    let t = 1000;
    for (const ch of "04C7E1F9") {
      if (ch !== ch.toLowerCase()) presses.push(["Shift", (t += 2)]);
      presses.push([ch, (t += 2)]);
    }
    const { events, swallowed } = run(LANE_TIMING, [...presses, ["Enter", t + 2]]);
    expect(events).toEqual([{ type: "scan", data: "04C7E1F9" }]);
    expect(swallowed.filter((_, i) => presses[i]?.[0] === "Shift")).toEqual([false, false, false]);
    // A person's Shift after a pause still hands back what they typed once the pause is seen.
    expect(run(LANE_TIMING, [["1", 1000], ["Shift", 1500], ["A", 1501]]).events).toEqual([{ type: "keys", keys: ["1"] }]);
  });

  test("the GS substitute arrives as the group separator", () => {
    const { events } = run({ gsSubstitute: "~" }, [...burst("0106001~10AB", 0, 5), ["Enter", 60]]);
    expect(events).toEqual([{ type: "scan", data: "0106001\u001d10AB" }]);
  });
});

describe("prefix mode", () => {
  const PREFIX: WedgeOptions = { prefix: "F2", immediateKeys: ["*"] };

  test("prefix, code and Enter are all swallowed and the code is reported once; keys outside pass untouched", () => {
    const { events, swallowed } = run(PREFIX, [["7", 0], ["F2", 500], ["A", 900], ["1", 2000], ["Shift", 2001], ["Enter", 2500], ["8", 3000]]);
    expect(events).toEqual([{ type: "scan", data: "A1" }]);
    expect(swallowed).toEqual([false, true, true, true, true, true, false]);
  });

  test("a prefix straight followed by Enter reports nothing; a second prefix hands back what was read", () => {
    expect(run(PREFIX, [["F2", 0], ["Enter", 1]]).events).toEqual([]);
    expect(run(PREFIX, [["F2", 0], ["1", 1], ["F2", 2], ["2", 3], ["Enter", 4]]).events).toEqual([
      { type: "keys", keys: ["1"] },
      { type: "scan", data: "2" },
    ]);
  });
});

describe("a burst a busy machine pulled apart", () => {
  const LANE = { maxInterKeyMs: 30, minLength: 6 };
  /** Runs of the given lengths, each key 2 ms after the one before, with the given pauses between runs. */
  function runs(lengths: number[], pauses: number[]): { runs: KeyRun[]; end: number } {
    let t = 1000;
    const out = lengths.map((n, i) => {
      if (i > 0) t += pauses[i - 1]!;
      const first = t;
      t += (n - 1) * 2;
      return { keys: Array.from({ length: n }, () => "1"), first, last: t };
    });
    return { runs: out, end: t + (pauses[lengths.length - 1] ?? 2) };
  }
  test.each([
    ["a 13-digit scan whose first key went before a stall", [1, 12], [120], true],
    ["a badge stalled twice", [3, 3, 2], [90, 150], true],
    ["a badge whose Enter came after a stall", [8], [150], true],
    ["a person's six digits and Enter, a key at a time", [1, 1, 1, 1, 1, 1], [110, 90, 120, 100, 95, 130], false],
    ["a person's rolled pairs", [2, 2, 2], [110, 120, 100], false],
    ["a burst too short for a scan", [3, 2], [80], false],
    ["a pause no burst makes", [4, 9], [BURST_STALL_MS + 1], false],
    ["an Enter long after the keys", [13], [BURST_STALL_MS + 1], false],
  ])("%s", (_, lengths, pauses, one) => {
    const given = runs(lengths, pauses);
    expect(oneBurst(given.runs, given.end, LANE)).toBe(one);
  });
});

describe("where a pulled-apart burst began", () => {
  const LANE = { maxInterKeyMs: 30, minLength: 6 };
  const run = (keys: string, first: number, last = first, released?: number): KeyRun => ({ keys: [...keys], first, last, released });
  test.each([
    ["its first key alone before a stall", [run("6", 1000)], [run("031000000107", 1100, 1101)], 1101, 1],
    ["its first key alone, let go at once before a stall", [run("6", 1000, 1000, 1001)], [run("031000000107", 1100, 1101)], 1101, 1],
    ["its first key alone, held down through the stall", [run("6", 1000, 1000, 1099)], [run("031000000107", 1100, 1101)], 1101, 1],
    ["a person's one key, held as a finger holds one, just before a scan", [run("2", 1000, 1000, 1080)], [run("6031000000107", 1150, 1162)], 1163, 0],
    ["its first two keys after a person's 1200", [run("1", 100), run("2", 220), run("0", 340), run("0", 460), run("60", 610, 611)], [run("31000000107", 700, 701)], 701, 1],
    ["two stalls", [run("04C", 1000, 1002), run("7E", 1090, 1091)], [run("1F9", 1200, 1202)], 1203, 2],
    ["a key alone between two stalls", [run("04C7E1", 1000, 1005), run("F", 1125)], [run("9", 1165)], 1165, 2],
    ["a person's typing and Enter", [run("1", 100), run("2", 220), run("0", 340), run("0", 460)], [], 580, null],
    ["a person's last key just before a whole scan", [run("1", 100), run("2", 220)], [run("6031000000107", 300, 312)], 313, 0],
    ["keys a pause no burst makes before it", [run("60", 1000, 1001)], [run("31000000107", 1300, 1301)], 1301, 0],
    // The page behind its input: the held keys come with the stalled Enter before its idle timer ran.
    ["a badge still held, its Enter after a stall", [], [run("04E83F51", 1000, 1007)], 1107, 0],
    ["a person's two quick keys still held, their Enter later", [], [run("12", 1000, 1010)], 1100, null],
    ["a badge still held, its Enter a pause no burst makes later", [], [run("04E83F51", 1000, 1007)], 1007 + BURST_STALL_MS + 1, null],
  ])("%s", (_, typed, held, end, joined) => {
    expect(burstStart(typed, held, end, LANE)).toBe(joined);
  });
});
