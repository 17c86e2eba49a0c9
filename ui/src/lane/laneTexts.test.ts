import { expect, test } from "vitest";
import { ghanaMsisdn, reasonText } from "./laneTexts";

test.each([
  { text: "020 000 0000", msisdn: "233200000000" },
  { text: "+233 20 000 0000", msisdn: "233200000000" },
  { text: "233200000000", msisdn: "233200000000" },
  { text: "20 000 0000", msisdn: null },
  { text: "020 000 00000", msisdn: null },
  { text: "120 000 0000", msisdn: null },
  { text: "", msisdn: null },
])("mobile-money number $text", ({ text, msisdn }) => {
  expect(ghanaMsisdn(text)).toBe(msisdn);
});

test.each([
  { code: "self_approval", text: "You cannot approve your own request." },
  { code: "denied", text: "Not allowed." },
  { code: "reference_already_used", text: "That reference is already on this sale." },
  { code: "some_new_reason", text: "some new reason" },
])("reason $code", ({ code, text }) => {
  expect(reasonText(code)).toBe(text);
});
