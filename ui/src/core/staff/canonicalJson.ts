/**
 * JSON without white space and with every record's keys sorted, so equal values always give
 * the same text (and the same hash). Absent record members are dropped; null stays.
 */
export function canonicalJson(value: unknown): string {
  if (value === null || value === undefined) return "null";
  // Array.from visits the holes of a sparse array too; map would skip them and leave ",,".
  if (Array.isArray(value)) return "[" + Array.from(value, (v) => canonicalJson(v)).join(",") + "]";
  if (typeof value === "object") {
    const record = value as Record<string, unknown>;
    const keys = Object.keys(record)
      .filter((k) => record[k] !== undefined)
      .sort();
    return "{" + keys.map((k) => JSON.stringify(k) + ":" + canonicalJson(record[k])).join(",") + "}";
  }
  return JSON.stringify(value);
}
