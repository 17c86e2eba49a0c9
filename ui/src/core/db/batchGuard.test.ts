import { expect, test } from "vitest";
import { batchGuard, refusedBy, withoutStatement } from "./batchGuard";

const WHY = "changed since it was read";
const guard = batchGuard(WHY, "(SELECT version FROM product WHERE id = ?) IS NOT ?", ["p-1", 3]);
const other = batchGuard("audit chain head not stored", "EXISTS (SELECT 1 FROM audit_log)");
/** A failed batch as the host words it: the engine's cause, then the statement that met it. */
const failed = (cause: string, sql = guard.sql) => new Error(`${cause}: ${sql}`);

// Only the guard's own refusal means someone wrote in between; anything else that befalls the
// guard statement is a failure to write, and writing again would meet it again.
test.each([
  ["the guard's own refusal", failed("NOT NULL constraint failed: local_sequence.value"), true],
  ["a disk I/O error on the guard", failed("disk I/O error"), false],
  ["the batch's time limit on the guard", failed("the statement ran longer than 30 seconds and was stopped"), false],
  ["a full disk on the guard", failed("database or disk is full"), false],
  ["another guard's refusal", failed("NOT NULL constraint failed: local_sequence.value", other.sql), false],
  ["a failure with no statement", new Error("database is locked"), false],
])("%s: refused by the guard %s", (_title, error, refused) => {
  expect(refusedBy(error, WHY)).toBe(refused);
});

test.each([
  [`disk I/O error: ${guard.sql}`, "disk I/O error"],
  ["NOT NULL constraint failed: local_sequence.value: INSERT INTO t (a)\nSELECT 1", "NOT NULL constraint failed: local_sequence.value"],
  ["database or disk is full", "database or disk is full"],
])("the cause of %j is %j", (text, cause) => {
  expect(withoutStatement(text)).toBe(cause);
});
