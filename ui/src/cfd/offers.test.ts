import { expect, test } from "vitest";
import { offersKey, readOffers, saveOffers } from "./offers";

function storage(value: string | null) {
  const items = new Map<string, string>(value === null ? [] : [[offersKey, value]]);
  return { getItem: (k: string) => items.get(k) ?? null, setItem: (k: string, v: string) => void items.set(k, v) };
}

test.each([
  { title: "missing", value: null, titles: [] },
  { title: "not JSON", value: "Buy 2 {", titles: [] },
  { title: "JSON that is not a list", value: '{"name":"Milk"}', titles: [] },
  { title: "five names", value: '["A","B","C","D","E"]', titles: ["A", "B", "C"] },
  { title: "names among other values", value: '[1,"Rice 5 kg",null,{"x":1},"",["y"],"<b>Milk</b>"]', titles: ["Rice 5 kg", "<b>Milk</b>"] },
])("offers from a value that is $title", ({ value, titles }) => {
  const offers = readOffers(storage(value));
  expect(offers.map((o) => o.title)).toEqual(titles);
  expect(offers.every((o) => o.body === "In store now")).toBe(true);
});

test("the cashier side writes at most three names and shrugs off a storage that refuses", () => {
  const s = storage(null);
  saveOffers(s, ["A", "B", "C", "D"]);
  expect(readOffers(s).map((o) => o.title)).toEqual(["A", "B", "C"]);
  const refusing = { getItem: () => null, setItem: () => { throw new Error("QuotaExceededError"); } };
  expect(() => saveOffers(refusing, ["A"])).not.toThrow();
});
