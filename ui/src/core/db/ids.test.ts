import { describe, expect, test } from "vitest";
import { HybridLogicalClock } from "./hlc";
import { newUuidV7 } from "./ids";
import { pooledRandomBytes } from "./random";

const zeros = (n: number) => new Uint8Array(n);
const ones = (n: number) => new Uint8Array(n).fill(0xff);

describe("newUuidV7", () => {
  test.each([
    { title: "time, version and variant over zero bytes", ms: 1700000000000, random: zeros, id: "018bcfe5-6800-7000-8000-000000000000" },
    { title: "random bits keep only their own places", ms: 1700000000000, random: ones, id: "018bcfe5-6800-7fff-bfff-ffffffffffff" },
    { title: "epoch zero", ms: 0, random: zeros, id: "00000000-0000-7000-8000-000000000000" },
    { title: "largest 48-bit time", ms: 2 ** 48 - 1, random: zeros, id: "ffffffff-ffff-7000-8000-000000000000" },
  ])("$title", ({ ms, random, id }) => {
    expect(newUuidV7(ms, random)).toBe(id);
  });

  test("ids of one millisecond share their time and differ in their random part", () => {
    const a = newUuidV7(1700000000000);
    const b = newUuidV7(1700000000000);
    expect(a).toMatch(/^018bcfe5-6800-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(a.slice(0, 13)).toBe(b.slice(0, 13));
    expect(a).not.toBe(b);
  });
});

describe("HybridLogicalClock", () => {
  test("counts within a millisecond, restarts when the wall advances, never goes back", () => {
    const times = [1700000000000, 1700000000000, 1700000000001, 1699999995001, 1700000000001, 1700000000002];
    const clock = new HybridLogicalClock("L01", () => times.shift()!);
    expect([1, 2, 3, 4, 5, 6].map(() => clock.tick())).toEqual([
      "1700000000000-0000-L01",
      "1700000000000-0001-L01",
      "1700000000001-0000-L01",
      "1700000000001-0001-L01",
      "1700000000001-0002-L01",
      "1700000000002-0000-L01",
    ]);
  });

  test("pads short numbers and never cuts long ones", () => {
    const clock = new HybridLogicalClock("L02", () => 42);
    expect(clock.tick()).toBe("0000000000042-0000-L02");
    clock.counter = 12345;
    expect(clock.tick()).toBe("0000000000042-12346-L02");
    expect(new HybridLogicalClock("L1", () => 1e13 + 5).tick()).toBe("10000000000005-0000-L1");
  });

  test("observe takes a later wall or a higher counter at the same wall", () => {
    const clock = new HybridLogicalClock("L01", () => 1000);
    clock.observe("0000000002000-0007-L09");
    expect(clock.tick()).toBe("0000000002000-0008-L01");
    clock.observe("0000000002000-0003-L09");
    clock.observe("0000000001500-0099-L09");
    expect(clock.tick()).toBe("0000000002000-0009-L01");
  });
});

describe("pooledRandomBytes", () => {
  test("hands out each byte of a fill once and refills when the pool runs dry", () => {
    let fills = 0;
    const random = pooledRandomBytes(8, (into) => {
      fills++;
      into.forEach((_, i) => (into[i] = fills * 16 + i));
    });
    expect([...random(3), ...random(5)]).toEqual([16, 17, 18, 19, 20, 21, 22, 23]);
    // Too few left for 2 bytes after 7: the rest of the pool is dropped, not reused.
    random(7);
    expect([...random(2)]).toEqual([48, 49]);
    expect(fills).toBe(3);
    expect(random(9)).toHaveLength(9);
    expect(fills).toBe(3);
  });
});
