import type { Statement } from "./databaseClient";

const exact = (v: unknown) => typeof v !== "number" || (Number.isFinite(v) && Math.abs(v) <= Number.MAX_SAFE_INTEGER);

/**
 * Refuses statements holding a number that the lane would store as some other number: one past
 * 2^53 - 1, which the page already holds rounded, or NaN and the infinities, which JSON sends as
 * null. Nothing of them is sent; the refusal is a plain text, as the host's own are.
 */
export function assertExactNumbers(statements: readonly Statement[]): void {
  for (const s of statements) {
    const bad = (s.params ?? []).find((v) => !exact(v));
    if (bad !== undefined)
      throw `not written: ${String(bad)} is beyond the numbers the lane keeps exactly (up to ${Number.MAX_SAFE_INTEGER})`;
  }
}
