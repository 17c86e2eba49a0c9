import { expect, test } from "vitest";
import { pinPolicyError } from "./pinPolicy";
// The host holds a live lane's first PINs to the same policy before it writes anything: both test these.
import CASES from "./pinPolicyCases.json";

test.each(CASES)("$pin", ({ pin, error }) => {
  expect(pinPolicyError(pin)).toBe(error);
});
