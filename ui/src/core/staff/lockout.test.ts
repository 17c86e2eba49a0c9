import { describe, expect, test } from "vitest";
import { attemptsLeft, lockUntil, MAX_LOCK_MS } from "./lockout";

const policy = { maxFailures: 5, lockMs: 300_000 };
const now = 1767225600000;
const minutes = (n: number) => n * 60_000;

describe("lock lengths", () => {
  test.each([
    { failures: 5, length: minutes(5) },
    { failures: 10, length: minutes(10) },
    { failures: 15, length: minutes(20) },
    { failures: 20, length: minutes(40) },
    { failures: 25, length: minutes(80) },
    { failures: 30, length: minutes(160) },
    { failures: 35, length: minutes(320) },
    { failures: 40, length: MAX_LOCK_MS },
    { failures: 45, length: MAX_LOCK_MS },
    { failures: 5000, length: MAX_LOCK_MS },
  ])("failure $failures locks for $length ms", ({ failures, length }) => {
    expect(lockUntil(failures, now, policy)).toBe(now + length);
  });

  test.each([1, 4, 6, 9, 41])("failure %i starts no lock", (failures) => {
    expect(lockUntil(failures, now, policy)).toBeNull();
  });
});

test.each([
  { failures: 1, left: 4 },
  { failures: 4, left: 1 },
  { failures: 6, left: 4 },
  { failures: 9, left: 1 },
])("after $failures wrong PINs $left are left", ({ failures, left }) => {
  expect(attemptsLeft(failures, policy)).toBe(left);
});
