import { expect, test } from "vitest";
import { ghanaMsisdn, reasonText, scaleFailureText } from "./laneTexts";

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

test.each([
  { reason: "timeout", grams: 0, text: "Nothing on the scale. Put the item on the scale and press Retry." },
  { reason: "timeout", grams: -2, text: "Nothing on the scale. Put the item on the scale and press Retry." },
  { reason: "below_minimum", grams: 2, text: "Nothing on the scale. Put the item on the scale and press Retry." },
  { reason: "timeout", grams: 350, text: "Weight not steady. Keep the item still and press Retry." },
  { reason: "timeout", grams: undefined, text: "Weight not steady. Keep the item still and press Retry." },
  { reason: "below_minimum", grams: 30, text: "Too light to weigh. Sell by unit or add more." },
  { reason: "not_returned_to_zero", grams: 0, text: "Clear the scale, then place the item again." },
])("weighing that failed with $reason at $grams g", ({ reason, grams, text }) => {
  expect(scaleFailureText(reason, grams)).toBe(text);
});
