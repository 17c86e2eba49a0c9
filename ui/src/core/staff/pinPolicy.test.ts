import { expect, test } from "vitest";
import { pinPolicyError } from "./pinPolicy";

test.each([
  { pin: "123", error: "PIN must be 4–8 digits" },
  { pin: "582913746", error: "PIN must be 4–8 digits" },
  { pin: "12a4", error: "PIN must be 4–8 digits" },
  { pin: "1 34", error: "PIN must be 4–8 digits" },
  { pin: "１２３４", error: "PIN must be 4–8 digits" },
  { pin: "", error: "PIN must be 4–8 digits" },
  { pin: "0000", error: "PIN cannot be one repeated digit" },
  { pin: "77777777", error: "PIN cannot be one repeated digit" },
  { pin: "1234", error: "PIN cannot be a sequence" },
  { pin: "56789012", error: "PIN cannot be a sequence" },
  { pin: "8901", error: "PIN cannot be a sequence" },
  { pin: "4321", error: "PIN cannot be a sequence" },
  { pin: "2109", error: "PIN cannot be a sequence" },
  { pin: "10987", error: "PIN cannot be a sequence" },
  { pin: "90123", error: null },
  { pin: "12321", error: null },
  { pin: "5829", error: null },
  { pin: "09876543", error: null },
])("$pin", ({ pin, error }) => {
  expect(pinPolicyError(pin)).toBe(error);
});
