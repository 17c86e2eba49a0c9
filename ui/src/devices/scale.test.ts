import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { latin1ToBytes } from "./latin1";
import { MtSicsProtocol, parseMtSicsLine, toGrams } from "./mtSicsProtocol";
import { ScaleDriver } from "./scaleDriver";
import { SimulatedScale } from "./simulatedScale";
import { FakeTransport } from "./testing/fakeTransport";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("MT-SICS replies", () => {
  test.each([
    { line: "S S     100.00 g", frame: { kind: "weight", grams: 100, stable: true } },
    { line: "S D   0.101 kg", frame: { kind: "weight", grams: 101, stable: false } },
    { line: "S S 0.0395 kg", frame: { kind: "weight", grams: 40, stable: true } },
    { line: "S S 1.5 lb", frame: { kind: "weight", grams: 680, stable: true } },
    { line: "S S 2 oz", frame: { kind: "weight", grams: 57, stable: true } },
    { line: "S S -2.5 g", frame: { kind: "weight", grams: -2, stable: true } },
    { line: "S S 0.5005 kg", frame: { kind: "weight", grams: 501, stable: true } },
    { line: "S S -0.0025 kg", frame: { kind: "weight", grams: -2, stable: true } },
    { line: "S S 1 KG", frame: { kind: "weight", grams: 1000, stable: true } },
    { line: "S S 3 ct", frame: { kind: "error", detail: "unit ct" } },
    { line: "S S 1 constructor", frame: { kind: "error", detail: "unit constructor" } },
    { line: "S S 1 __proto__", frame: { kind: "error", detail: "unit __proto__" } },
    { line: "S S 1 toString", frame: { kind: "error", detail: "unit toString" } },
    { line: `S S ${"9".repeat(400)} g`, frame: { kind: "error", detail: `weight ${"9".repeat(400)}` } },
    { line: `S D ${"9".repeat(17)} kg`, frame: { kind: "error", detail: `weight ${"9".repeat(17)}` } },
    { line: "S +", frame: { kind: "overload" } },
    { line: "S -", frame: { kind: "underload" } },
    { line: "S I", frame: { kind: "busy" } },
    { line: "Z I", frame: { kind: "busy" } },
    { line: "Z A", frame: { kind: "ack", cmd: "zero" } },
    { line: "T S 0.000 kg", frame: { kind: "ack", cmd: "tare" } },
    { line: "T S", frame: null },
    { line: "ES", frame: { kind: "error", detail: "ES" } },
    { line: "EL", frame: { kind: "error", detail: "EL" } },
    { line: "hello", frame: null },
  ])("$line", ({ line, frame }) => {
    expect(parseMtSicsLine(line)).toEqual(frame);
  });

  test("feed trims lines and keeps partial ones for later", () => {
    const p = new MtSicsProtocol();
    expect(p.feed(latin1ToBytes("  S S  100.00 g"))).toEqual([]);
    expect(p.feed(latin1ToBytes(" \r\nS +\r\n"))).toEqual([{ kind: "weight", grams: 100, stable: true }, { kind: "overload" }]);
    expect([...p.requestWeight()]).toEqual([0x53, 0x49, 0x0d, 0x0a]);
  });

  test("unknown units give null", () => {
    expect(toGrams(1, "ct")).toBeNull();
  });
});

/** A scale that answers each weight request with the next reply of the script. */
function scriptedScale(replies: string[]) {
  const t = new FakeTransport("scale");
  t.onWrite = () => {
    const reply = replies.shift();
    if (reply !== undefined) queueMicrotask(() => t.deliver(latin1ToBytes(reply + "\r\n")));
  };
  return { t, driver: new ScaleDriver(t, new MtSicsProtocol(), {}, () => 1234) };
}

describe("ScaleDriver.weigh", () => {
  test.each([
    { title: "two steady equal replies capture", replies: ["S S 100.00 g", "S S 100.00 g"], result: { ok: true, grams: 100 } },
    {
      title: "a dynamic reply resets the count",
      replies: ["S S 100.00 g", "S D 0.101 kg", "S S 100.00 g", "S S 100.00 g"],
      result: { ok: true, grams: 100 },
    },
    { title: "0.0395 kg twice is 40 g", replies: ["S S 0.0395 kg", "S S 0.0395 kg"], result: { ok: true, grams: 40 } },
    { title: "too light, then time out", replies: ["S S 39 g", "S S 39 g"], result: { ok: false, reason: "below_minimum", grams: 39 } },
    { title: "overload, then silence", replies: ["S +"], result: { ok: false, reason: "overload" } },
    { title: "overload, then a weight", replies: ["S +", "S S 500 g", "S S 500 g"], result: { ok: true, grams: 500 } },
    { title: "an error reply", replies: ["ES"], result: { ok: false, reason: "protocol_error" } },
    { title: "busy changes nothing", replies: ["S I"], result: { ok: false, reason: "timeout" } },
  ])("$title", async ({ replies, result }) => {
    const { driver } = scriptedScale(replies);
    const weighing = driver.weigh();
    await vi.advanceTimersByTimeAsync(6000);
    expect(await weighing).toEqual(result);
  });

  test("polls every 120 ms until the weight is steady", async () => {
    const { t, driver } = scriptedScale(["S D 50 g", "S S 100 g", "S S 100 g"]);
    const weighing = driver.weigh();
    await vi.advanceTimersByTimeAsync(240);
    expect(await weighing).toEqual({ ok: true, grams: 100 });
    expect(t.writes).toHaveLength(3);
  });

  test("after a capture the scale must return to zero", async () => {
    const { t, driver } = scriptedScale(["S S 100 g", "S S 100 g"]);
    const live: unknown[] = [];
    driver.onLive((l) => live.push(l));
    const first = driver.weigh();
    await vi.advanceTimersByTimeAsync(200);
    await first;
    expect(await driver.weigh()).toEqual({ ok: false, reason: "not_returned_to_zero", grams: 100 });
    t.deliver(latin1ToBytes("S S 3 g\r\n"));
    t.deliver(latin1ToBytes("S D 0 g\r\n"));
    expect(await driver.weigh()).toEqual({ ok: false, reason: "not_returned_to_zero", grams: 0 });
    t.deliver(latin1ToBytes("S S -2 g\r\n"));
    const third = driver.weigh();
    await expect(driver.weigh()).rejects.toThrow("weigh() already in progress");
    await vi.advanceTimersByTimeAsync(6000);
    expect(await third).toEqual({ ok: false, reason: "timeout" });
    expect(live.at(-1)).toEqual({ grams: -2, stable: true, at: 1234 });
  });

  test("after a capture it keeps asking until the platter is empty, then stops asking", async () => {
    const { t, driver } = scriptedScale(["S S 100 g", "S S 100 g", "S S 100 g", "S D 4 g", "S S 0 g", "S S 250 g", "S S 250 g"]);
    const first = driver.weigh();
    await vi.advanceTimersByTimeAsync(120);
    expect(await first).toEqual({ ok: true, grams: 100 });
    expect(t.writes).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(250);
    expect(await driver.weigh()).toEqual({ ok: false, reason: "not_returned_to_zero", grams: 100 });
    await vi.advanceTimersByTimeAsync(500);
    expect(t.writes).toHaveLength(5);
    await vi.advanceTimersByTimeAsync(1000);
    expect(t.writes).toHaveLength(5);
    const second = driver.weigh();
    await vi.advanceTimersByTimeAsync(120);
    expect(await second).toEqual({ ok: true, grams: 250 });
  });

  test("a link that is down or drops ends the weighing as disconnected", async () => {
    const { t, driver } = scriptedScale([]);
    const live: unknown[] = [];
    driver.onLive((l) => live.push(l));
    const weighing = driver.weigh();
    t.endByDevice();
    expect(await weighing).toEqual({ ok: false, reason: "disconnected" });
    expect(live).toEqual([null]);
    const before = t.writes.length;
    expect(await driver.weigh()).toEqual({ ok: false, reason: "disconnected" });
    expect(t.writes).toHaveLength(before);
  });

  test("a request that cannot be written ends as disconnected", async () => {
    const { t, driver } = scriptedScale([]);
    t.failWrites = true;
    const weighing = driver.weigh();
    await vi.advanceTimersByTimeAsync(0);
    expect(await weighing).toEqual({ ok: false, reason: "disconnected" });
  });

  test("an abort cancels", async () => {
    const { driver } = scriptedScale([]);
    const abort = new AbortController();
    const weighing = driver.weigh(abort.signal);
    abort.abort();
    expect(await weighing).toEqual({ ok: false, reason: "cancelled" });
  });
});

describe("SimulatedScale", () => {
  test("a still 500 g is captured after two steps, then needs zero again", async () => {
    const scale = new SimulatedScale(() => Date.now());
    scale.set(500, false);
    const weighing = scale.weigh();
    await vi.advanceTimersByTimeAsync(300);
    expect(await weighing).toEqual({ ok: true, grams: 500 });
    expect(await scale.weigh()).toEqual({ ok: false, reason: "not_returned_to_zero", grams: 500 });
  });

  test.each([
    { grams: 0, result: { ok: false, reason: "timeout" } },
    { grams: 25, result: { ok: false, reason: "below_minimum", grams: 25 } },
  ])("$grams g answers after 8 s", async ({ grams, result }) => {
    const scale = new SimulatedScale(() => Date.now());
    scale.set(grams, false);
    const weighing = scale.weigh();
    await vi.advanceTimersByTimeAsync(8200);
    expect(await weighing).toEqual(result);
  });

  test("a new subscriber gets the current reading at once", () => {
    const scale = new SimulatedScale(() => 42);
    scale.set(120, true);
    const seen: unknown[] = [];
    scale.onLive((l) => seen.push(l));
    expect(seen).toEqual([{ grams: 120, stable: false, at: 42 }]);
  });
});
