import { describe, expect, test } from "vitest";
import { InputClock } from "./inputClock";
import { InputOrder } from "./inputOrder";

/** The page's stamps stand this far from the display server's, as a web view's do. */
const OFFSET = -1_235_966;

/** An order over a page clock the test sets, with the host's words and the page's inputs made by hand. */
function lane() {
  let page = 0;
  const order = new InputOrder(new InputClock(() => page), () => page);
  const input = (type: "keydown" | "keyup" | "pointerdown", t: number, key = "5") =>
    ({ type, timeStamp: t + OFFSET, isTrusted: true, key, code: key === "Shift" ? "ShiftLeft" : `Key${key}`, repeat: false, pointerType: "mouse" }) as unknown as Event;
  return {
    order,
    setPage: (t: number) => (page = t),
    /** The host's word of an input at display-server time `t`, and the input as the page will get it. */
    made(type: "keydown" | "keyup" | "pointerdown", t: number, key?: string) {
      order.hear({ type, t, modifier: key === "Shift" });
      return input(type, t, key);
    },
    input,
  };
}

describe("inside the host, which tells the page of each input as it hands it over", () => {
  test("a click that reaches the page ahead of keys made before it knows they are on their way until each has come; a Shift counts for nothing", () => {
    const { order, made } = lane();
    const shift = made("keydown", 990, "Shift");
    const keys = [made("keydown", 1000), made("keyup", 1004), made("keydown", 1010), made("keyup", 1013)];
    const click = made("pointerdown", 1020);
    const after = made("keydown", 1030);
    order.took(shift);
    order.took(keys[0]!);
    order.took(click);
    for (const key of keys.slice(1)) {
      expect(order.keysOnTheirWay(click)).toBe(true);
      order.took(key);
    }
    expect(order.keysOnTheirWay(click)).toBe(false);
    expect(order.before(keys[3]!, click)).toBe(true);
    order.took(after);
    expect(order.before(click, after)).toBe(true);
  });

  test("a key and a click in the same millisecond go by the order the host handed them over, whichever reaches the page first", () => {
    for (const clickFirst of [true, false]) {
      const { order, made } = lane();
      const [first, second] = clickFirst ? [made("pointerdown", 500), made("keydown", 500)] : [made("keydown", 500), made("pointerdown", 500)];
      order.took(second);
      order.took(first);
      expect({ clickFirst, before: order.before(first, second) }).toEqual({ clickFirst, before: true });
      expect(order.before(second, first)).toBe(false);
    }
  });

  test("a key made after a click that has not come yet knows the click is on its way", () => {
    const { order, made } = lane();
    const click = made("pointerdown", 700);
    const key = made("keydown", 700);
    order.took(key);
    expect(order.pressOnItsWay(key)).toBe(true);
    order.took(click);
    expect(order.pressOnItsWay(key)).toBe(false);
  });

  test("a key the web view never hands on is given up: at once when a later key comes, after 3 s when none does", () => {
    const { order, made, setPage } = lane();
    made("keydown", 100);
    const later = made("keydown", 120);
    const click = made("pointerdown", 130);
    order.took(later);
    order.took(click);
    expect(order.keysOnTheirWay(click)).toBe(false);

    made("keyup", 140);
    const next = made("pointerdown", 150);
    order.took(next);
    expect(order.keysOnTheirWay(next)).toBe(true);
    setPage(3000);
    expect(order.keysOnTheirWay(next)).toBe(false);
  });

  test("a jump of the display server's clock is followed once two inputs agree on it", () => {
    const { order, made, input } = lane();
    order.took(made("keydown", 100));
    const jump = 4_294_967_296;
    // Stamped by the page as before, named by the host on its wrapped clock.
    order.hear({ type: "keydown", t: 200 - jump, modifier: false });
    order.took(input("keydown", 200));
    order.hear({ type: "keydown", t: 300 - jump, modifier: false });
    order.took(input("keydown", 300));
    const click = input("pointerdown", 350);
    order.hear({ type: "pointerdown", t: 350 - jump, modifier: false });
    order.hear({ type: "keydown", t: 400 - jump, modifier: false });
    order.took(click);
    expect(order.keysOnTheirWay(click)).toBe(false);
    expect(order.keyAfter(350 + OFFSET)).toBe(400 + OFFSET);
  });

  test("a key after a moment is on its way only until the page takes it, or for 3 s", () => {
    const { order, made, setPage } = lane();
    order.took(made("keydown", 100));
    const next = made("keydown", 120);
    expect([order.keyAfter(100 + OFFSET), order.keyOnItsWayAfter(100 + OFFSET)]).toEqual([120 + OFFSET, 120 + OFFSET]);
    order.took(next);
    expect([order.keyAfter(100 + OFFSET), order.keyOnItsWayAfter(100 + OFFSET)]).toEqual([120 + OFFSET, null]);
    made("keydown", 140);
    setPage(3000);
    expect(order.keyOnItsWayAfter(120 + OFFSET)).toBe(null);
  });
});

describe("in a browser, which hands input over as it comes", () => {
  test("nothing is on its way; inputs go by their stamps, a tie by the order they came in", () => {
    const { order, input } = lane();
    const [key, click] = [input("keydown", 500), input("pointerdown", 500)];
    order.took(key);
    order.took(click);
    expect(order.keysOnTheirWay(click)).toBe(false);
    expect(order.before(key, click)).toBe(true);
    expect(order.before(input("keydown", 499), click)).toBe(true);
  });

  test("a key that types is down from its press to its release; one whose release never comes, until another goes down or the window loses the keyboard", () => {
    const { order, input } = lane();
    order.took(input("keydown", 100, "5"));
    order.took(input("keydown", 105, "Shift"));
    const click = input("pointerdown", 110);
    order.took(click);
    expect(order.keyHeldAt(click)).toBe(true);
    order.took(input("keyup", 120, "5"));
    expect(order.keyHeldAt(click)).toBe(false);

    order.took(input("keydown", 200, "7"));
    order.took(input("keydown", 210, "6"));
    order.took(input("keyup", 220, "6"));
    order.took(input("keydown", 300, "8"));
    order.letGo();
    const later = input("pointerdown", 400);
    order.took(later);
    expect(order.keyHeldAt(later)).toBe(false);
  });
});
