import type { Statement } from "./databaseClient";

/**
 * A batch statement that fails its batch, and with it every statement in it, when `when` holds.
 * The engine has no statement that raises outside a trigger: a NULL into a NOT NULL column does.
 * The statement's text names `why` and the host's error text repeats the statement, so
 * `refusedBy` tells this refusal from any other. `why` is one of the program's fixed texts.
 */
export function batchGuard(why: string, when: string, params: unknown[] = []): Statement {
  return { sql: `${guardHead(why)}${when}`, params };
}

const guardHead = (why: string) => `INSERT INTO local_sequence (name, value) SELECT '${why}', NULL WHERE `;

// The host words a failed batch statement as the engine's cause, ": " and the statement's SQL.
// The guard's own refusal is the engine's refusal of its NULL; any other cause on the same
// statement (a disk I/O error, a damaged page, the batch's time limit) is a failure to write.
const GUARD_HELD = "NOT NULL constraint failed: local_sequence.value: ";

/** Whether a batch failed because the guard named `why` refused it, and for no other cause. */
export function refusedBy(error: unknown, why: string): boolean {
  return String(error).includes(GUARD_HELD + guardHead(why));
}

/** A failed batch's cause without the statement the host names after it: "disk I/O error", not the SQL that met it. */
export const withoutStatement = (text: string): string => text.replace(/: (?:INSERT|UPDATE|DELETE|REPLACE|WITH|SELECT) [\s\S]*$/, "");
