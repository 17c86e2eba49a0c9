import { expect, test } from "vitest";
import { SwitchedOffAdapter } from "./switchedOffAdapter";

test("a switched-off integration declines at once, never finds a payment and cannot reverse or refund", async () => {
  const off = new SwitchedOffAdapter("Card terminal");
  expect(await off.start()).toEqual({ status: "declined", code: "OFF", message: "Card terminal is switched off on this till" });
  expect(await off.lookup()).toEqual({ status: "unreachable" });
  expect(await off.reverse()).toBe("failed");
  await expect(off.cancel()).resolves.toBeUndefined();
  expect("refund" in off).toBe(false);
});
