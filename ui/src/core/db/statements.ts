import type { Statement } from "./databaseClient";

/** A row field as it is sent: booleans as 1/0, records and arrays as compact JSON text. */
export function encodeSqlValue(value: unknown): unknown {
  if (value === undefined) return null;
  if (typeof value === "boolean") return value ? 1 : 0;
  if (typeof value === "object" && value !== null) return JSON.stringify(value);
  return value;
}

/**
 * An INSERT of the row's own keys in their order. Table and key names go into the text as they
 * are: callers pass only the program's fixed table and column names, never outside input.
 */
export function insertStatement(table: string, row: Record<string, unknown>, suffix = ""): Statement {
  const keys = Object.keys(row);
  const sql =
    `INSERT INTO ${table} (${keys.join(", ")}) VALUES (${keys.map(() => "?").join(", ")})` +
    (suffix ? ` ${suffix}` : "");
  return { sql, params: keys.map((k) => encodeSqlValue(row[k])) };
}
