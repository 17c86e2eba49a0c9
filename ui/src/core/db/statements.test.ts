import { describe, expect, test } from "vitest";
import { encodeSqlValue, insertStatement } from "./statements";

describe("insertStatement", () => {
  test("writes the row's keys in order and encodes each value", () => {
    expect(insertStatement("t", { a: 1, b: undefined, c: true, d: { x: 1 } })).toEqual({
      sql: "INSERT INTO t (a, b, c, d) VALUES (?, ?, ?, ?)",
      params: [1, null, 1, '{"x":1}'],
    });
  });

  test("adds the suffix after one blank, and nothing without one", () => {
    expect(insertStatement("t", { k: "v" }, "ON CONFLICT(k) DO NOTHING").sql).toBe(
      "INSERT INTO t (k) VALUES (?) ON CONFLICT(k) DO NOTHING",
    );
    expect(insertStatement("t", { k: "v" }).sql).toBe("INSERT INTO t (k) VALUES (?)");
  });
});

describe("encodeSqlValue", () => {
  test.each([
    { title: "undefined", value: undefined, sent: null },
    { title: "null", value: null, sent: null },
    { title: "false", value: false, sent: 0 },
    { title: "number", value: -12.5, sent: -12.5 },
    { title: "text", value: "a b", sent: "a b" },
    { title: "array", value: [1, "x", null], sent: '[1,"x",null]' },
    { title: "empty record", value: {}, sent: "{}" },
  ])("$title", ({ value, sent }) => {
    expect(encodeSqlValue(value)).toBe(sent);
  });
});
