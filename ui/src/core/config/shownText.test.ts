import { expect, test } from "vitest";
import { shownText } from "./shownText";

test.each([
  ["Kofi\u2028Mart", "Kofi Mart"],
  ["\u202eusO\u202c Market", "usO Market"],
  ["A\u001b@B", "A@B"],
  ["Kofi\u0000Mart\u007f\u0085!", "KofiMart !"],
  ["L01\r\n", "L01 "],
  ["Tamarind\tClose\u2029Osu", "Tamarind Close Osu"],
  ["\u2066Accra\u2069 \u202aEast\u202d", "Accra East"],
  ["Ɔdɔ Market · GH₵ 👍", "Ɔdɔ Market · GH₵ 👍"],
])("%j is shown as %j", (text, shown) => {
  expect(shownText(text)).toBe(shown);
});
