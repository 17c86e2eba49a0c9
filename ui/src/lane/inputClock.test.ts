import { describe, expect, test } from "vitest";
import { InputClock } from "./inputClock";

/** A clock over a page time the test sets. */
function clockAt(start: number) {
  let page = start;
  const clock = new InputClock(() => page);
  return { clock, setPage: (t: number) => (page = t) };
}

const key = (timeStamp: number, isTrusted = true) => ({ timeStamp, isTrusted });

describe("the page's moments on the input's clock", () => {
  test.each([
    { case: "the page's clock 5 s ahead of the stamps", ahead: 5000 },
    { case: "the page's clock 5 s behind them", ahead: -5000 },
    { case: "the display server's clock 49.7 days on", ahead: -4_294_967_296 },
  ])("$case: a moment is put on the stamps' clock, never after it, early by the least delay over the keys of late", ({ ahead }) => {
    const { clock, setPage } = clockAt(10_000 + ahead);
    clock.took(key(9_990));
    setPage(10_300 + ahead);
    // A busy page took this one 200 ms after it went down: the 10 ms of the key before still bound the offset.
    clock.took(key(10_100));
    setPage(10_500 + ahead);
    expect(clock.now()).toBe(10_490);
    // A key stamped after that present went down after it.
    expect(clock.at(key(10_495))).toBeGreaterThan(clock.now());
  });

  test("a change between the clocks is followed: one that brings the stamps on at once, one that brings them back once the keys before it are forgotten", () => {
    const { clock, setPage } = clockAt(1_000);
    clock.took(key(1_000));
    setPage(2_000);
    clock.took(key(5_000));
    expect(clock.now()).toBe(5_000);
    setPage(3_000);
    clock.took(key(1_000));
    expect(clock.now()).toBe(6_000);
    setPage(14_000);
    clock.took(key(12_000));
    expect(clock.now()).toBe(12_000);
  });

  test("before any input the page's own clock stands; an event the page made is put on the input's clock", () => {
    const { clock, setPage } = clockAt(700);
    expect(clock.now()).toBe(700);
    clock.took(key(200));
    setPage(800);
    // A test's or a field's own event, stamped by the page: 500 ms after the key on the page's clock.
    expect(clock.at(key(800, false))).toBe(300);
    // Such an event says nothing of the input's clock.
    clock.took(key(100_000, false));
    expect(clock.now()).toBe(300);
  });
});
