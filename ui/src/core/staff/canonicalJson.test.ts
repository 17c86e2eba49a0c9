import { expect, test } from "vitest";
import { canonicalJson } from "./canonicalJson";

test.each([
  { title: "sorted keys, absent dropped, null kept", value: { b: 1, c: undefined, a: [true, null] }, text: '{"a":[true,null],"b":1}' },
  { title: "insertion order does not matter", value: { y: { q: 1, p: 2 }, x: null }, text: '{"x":null,"y":{"p":2,"q":1}}' },
  { title: "absent array element is null", value: [undefined, 1], text: "[null,1]" },
  { title: "a hole in an array is null", value: [1, , 2], text: "[1,null,2]" },
  { title: "absent value", value: undefined, text: "null" },
  { title: "keys by UTF-16 code units", value: { b: 1, B: 2, é: 3, "10": 4, "9": 5 }, text: '{"10":4,"9":5,"B":2,"b":1,"é":3}' },
  { title: "escapes only what JSON must", value: 'a"\\\n\u0001é€', text: '"a\\"\\\\\\n\\u0001é€"' },
  { title: "numbers in shortest form, non-finite as null", value: [1.5, 100, -0, 1e21, Number.NaN, Infinity], text: "[1.5,100,0,1e+21,null,null]" },
  { title: "empty record and array", value: { a: {}, b: [] }, text: '{"a":{},"b":[]}' },
])("$title", ({ value, text }) => {
  expect(canonicalJson(value)).toBe(text);
});
