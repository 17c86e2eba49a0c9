import type { ChainHead } from "../core/db/auditLog";
import type { DatabaseClient } from "../core/db/databaseClient";
import { errorText } from "../core/errorText";

// The engine's and the host's words for a database that refuses every write, not one row:
// locked or busy, full, read-only, an I/O error, a damaged file.
const WHOLE_DATABASE =
  /database is locked|database (table|schema) is locked|^busy\b|database or disk is full|readonly database|disk I\/O error|disk image is malformed|file is not a database|lane\.db is damaged|unable to open database file/i;

/** Whether the failure refuses the whole database, so trying its rows again one by one cannot help. */
export const stopsTheDatabase = (failure: unknown): boolean => WHOLE_DATABASE.test(errorText(failure));

/**
 * Whether a batch whose answer was a failure was stored all the same: its last audit row, the head
 * it leaves, is in the table. A batch that chained no row (genesis) wrote nothing to lose.
 */
export async function storedAfterAll(db: DatabaseClient, head: ChainHead): Promise<boolean> {
  if (head.seq === 0) return true;
  return (await db.get("SELECT 1 AS stored FROM audit_log WHERE seq = ? AND hash = ?", [head.seq, head.hash])) !== undefined;
}
