import { expect, test } from "vitest";
import type { LaneScreenState } from "../lane/laneTypes";
import { TILL_CHANGED_ELSEWHERE, tillRestart } from "./tillRestart";

/** What the screen shows, as far as a restart asks. */
const screen = (saleActive: boolean, kind: LaneScreenState["overlay"]["kind"]) => ({ saleActive, overlay: { kind } }) as LaneScreenState;

/** A page whose repeating timer the test runs by hand, with what its screen shows. */
function page() {
  const ticks = new Set<() => void>();
  const seen = { reloads: 0, because: [] as string[], lines: [] as string[], screen: null as LaneScreenState | null, workOpen: false };
  const env = {
    reload: (because: string) => {
      seen.reloads++;
      seen.because.push(because);
    },
    every: (_ms: number, fn: () => void) => {
      ticks.add(fn);
      return () => void ticks.delete(fn);
    },
    log: (_level: string, line: string) => void seen.lines.push(line),
  };
  const heard = tillRestart(env, () => ({ sale: seen.screen, workOpen: seen.workOpen }));
  const tick = () => [...ticks].forEach((fn) => fn());
  return { seen, heard, tick, ticking: () => ticks.size };
}

test.each([
  ["signed out", null],
  ["ready for the next customer", screen(false, "none")],
  ["blocked from selling", screen(false, "blocked")],
])("another page's save, %s: this page starts again at once, and its sign-in will say why", (_title, shown) => {
  const { seen, heard } = page();
  seen.screen = shown;
  heard(true);
  expect(seen.because).toEqual([TILL_CHANGED_ELSEWHERE]);
});

test("another page's save with a sale on screen: the page starts again once, after the sale and its “Sale complete”", () => {
  const { seen, heard, tick, ticking } = page();
  seen.screen = screen(true, "none");
  heard(true);
  heard(true);
  expect(seen.lines).toEqual(["the till settings changed on another page: this page starts again with them once what is on its screen is done"]);
  seen.screen = screen(false, "done");
  tick();
  expect(seen.reloads).toBe(0);
  seen.screen = screen(false, "none");
  tick();
  tick();
  expect([seen.reloads, ticking()]).toEqual([1, 0]);
});

test("another page's save with a workspace or the shift menu open (a refund under way): the page starts again once it is closed", () => {
  const { seen, heard, tick } = page();
  seen.workOpen = true;
  heard(true);
  tick();
  expect(seen.reloads).toBe(0);
  seen.workOpen = false;
  tick();
  expect(seen.reloads).toBe(1);
});
