import type { Statement } from "./databaseClient";

/**
 * A batch statement that fails its batch, and with it every statement in it, when `when` holds.
 * The engine has no statement that raises outside a trigger: a NULL into a NOT NULL column does.
 * The statement's text names `why` and the host's error text repeats the statement, so
 * `refusedBy` tells this refusal from any other. `why` is one of the program's fixed texts.
 */
export function batchGuard(why: string, when: string, params: unknown[] = []): Statement {
  return { sql: `INSERT INTO local_sequence (name, value) SELECT '${why}', NULL WHERE ${when}`, params };
}

/** Whether a batch failed because the guard named `why` refused it. */
export function refusedBy(error: unknown, why: string): boolean {
  return String(error).includes(why);
}
