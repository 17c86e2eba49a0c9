import { describe, expect, test } from "vitest";
import { WriteGate } from "./WriteGate";

/** A gate on a clock the test moves, counting the writes it lets through. */
function gated() {
  let t = 0;
  const gate = new WriteGate(() => t);
  const writes: string[] = [];
  const failures: string[] = [];
  let answer: () => void = () => {};
  const press = (control: EventTarget, name: string, detail = 0, fails = false) =>
    gate.press(
      () =>
        new Promise<void>((done, fail) => {
          writes.push(name);
          answer = fails ? () => fail(new Error("disk I/O error")) : done;
        }),
      { detail, currentTarget: control },
      (text) => failures.push(text),
    );
  const answered = async () => {
    answer();
    // The gate hears the answer on the promise's own turns.
    for (let i = 0; i < 5; i += 1) await Promise.resolve();
  };
  return { gate, press, answered, writes, failures, wait: (ms: number) => (t += ms) };
}

describe("one write per press", () => {
  const button = new EventTarget();
  const other = new EventTarget();

  test("a press while a write is unanswered sends nothing, whichever control takes it", async () => {
    const g = gated();
    g.press(button, "deactivate");
    g.press(button, "reactivate");
    g.press(other, "save");
    await g.answered();
    expect(g.writes).toEqual(["deactivate"]);
  });

  test("the same control pressed again soon after its answer is the same press: a second Enter, a slow second click", async () => {
    const g = gated();
    g.press(button, "deactivate");
    await g.answered();
    g.wait(600);
    g.press(button, "reactivate");
    g.press(button, "reactivate", 2);
    expect(g.writes).toEqual(["deactivate"]);
    // Read, then pressed: a new press.
    g.wait(400);
    g.press(button, "reactivate");
    expect(g.writes).toEqual(["deactivate", "reactivate"]);
  });

  test("another control, or the same one after something else was touched, takes its press at once", async () => {
    const g = gated();
    g.press(button, "save");
    await g.answered();
    g.press(other, "record");
    await g.answered();
    g.gate.touched({ type: "keydown", target: other });
    g.press(other, "record again");
    expect(g.writes).toEqual(["save", "record"]);
    g.gate.touched({ type: "pointerdown", target: button });
    g.press(other, "record again");
    await g.answered();
    // A field that sends what it holds on Enter: typed into, it holds a new press.
    g.gate.touched({ type: "input", target: other });
    g.press(other, "record what was typed");
    expect(g.writes).toEqual(["save", "record", "record again", "record what was typed"]);
  });

  test("the second click of a double click does nothing, however late; a failed write can be pressed again at once", async () => {
    const g = gated();
    g.press(button, "save", 1, true);
    await g.answered();
    expect(g.failures).toEqual(["disk I/O error"]);
    g.press(button, "save");
    await g.answered();
    g.wait(5000);
    g.press(button, "second click", 2);
    expect(g.writes).toEqual(["save", "save"]);
  });
});
