import { errorText } from "../core/errorText";

// The engine's and the host's words for a database that refuses every write, not one row:
// locked or busy, full, read-only, an I/O error, a damaged file.
const WHOLE_DATABASE =
  /database is locked|database (table|schema) is locked|^busy\b|database or disk is full|readonly database|disk I\/O error|disk image is malformed|file is not a database|lane\.db is damaged|unable to open database file/i;

/** Whether the failure refuses the whole database, so trying its rows again one by one cannot help. */
export const stopsTheDatabase = (failure: unknown): boolean => WHOLE_DATABASE.test(errorText(failure));
