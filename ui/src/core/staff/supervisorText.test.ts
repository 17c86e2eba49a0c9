import { expect, test } from "vitest";
import { parseSupervisorText } from "./supervisorText";

test.each([
  { text: "900:9175", expected: { method: "pin", code: "900", pin: "9175" } },
  { text: " 900*9175 ", expected: { method: "pin", code: "900", pin: "9175" } },
  { text: "sup_1:12345678", expected: { method: "pin", code: "sup_1", pin: "12345678" } },
  { text: "9175", expected: { method: "badge", uid: "9175" } },
  { text: "900:917", expected: { method: "badge", uid: "900:917" } },
  { text: "900:123456789", expected: { method: "badge", uid: "900:123456789" } },
  { text: "9 00:9175", expected: { method: "badge", uid: "9 00:9175" } },
  { text: " 04a1b2c3 ", expected: { method: "badge", uid: "04a1b2c3" } },
])("$text", ({ text, expected }) => {
  expect(parseSupervisorText(text)).toEqual(expected);
});
