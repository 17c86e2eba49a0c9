import { describe, expect, test } from "vitest";
import { stopsTheDatabase } from "./importFailure";

describe("which failures stop an import", () => {
  test.each([
    ["database is locked", true],
    ["database table is locked", true],
    ["busy: 16 requests are already waiting for the database; try again once they have answered", true],
    ["database or disk is full", true],
    ["attempt to write a readonly database", true],
    ["disk I/O error", true],
    ["database disk image is malformed", true],
    ["lane.db is damaged (file is not a database): the lane cannot sell until lane.db is restored from a backup", true],
    // One row's refusal, and the chain guard's refusal of a batch that arrived early.
    ["UNIQUE constraint failed: product.sku", false],
    ["NOT NULL constraint failed: local_sequence.value", false],
    ["connection reset", false],
  ])("%s: %s", (text, stops) => {
    expect(stopsTheDatabase(new Error(text))).toBe(stops);
  });
});
