import { expect, test } from "vitest";
import { loginErrorText } from "./loginErrorText";

test.each([
  [{ reason: "bad_credentials", attemptsLeft: 3 }, "Wrong PIN. 3 attempt(s) left before the account locks."],
  [{ reason: "bad_credentials" }, "Wrong PIN."],
  [{ reason: "inactive" }, "This employee is not active."],
  [{ reason: "unknown" }, "Employee number or badge not recognised."],
] as const)("%j reads %s", (refusal, text) => {
  expect(loginErrorText({ ok: false, ...refusal })).toBe(text);
});

test("a lock names the store's time it ends, in 24-hour form", () => {
  const until = Date.UTC(2026, 0, 31, 14, 7);
  expect(loginErrorText({ ok: false, reason: "locked", lockedUntil: until })).toBe("Account locked until 14:07. Ask a supervisor.");
});
