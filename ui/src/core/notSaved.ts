import type { LogLevel } from "../host/logLine";
import { errorText } from "./errorText";

/** The lane's log, as a service is given it. */
export type Log = (level: LogLevel, message: string) => void;

/** The line of a write the database refused, for a caller that tells the person itself. */
export function logNotSaved(log: Log, what: string, e: unknown): void {
  log("ERROR", `${what} was not saved: ${errorText(e)}`);
}

/**
 * A write the database refused (a full disk, a locked or damaged file) is said in the log, what it
 * was and why, for whoever looks into the day; the failure goes on to whoever tells the person:
 * `write().catch(notSaved(log, "sale L01-…"))`.
 */
export const notSaved =
  (log: Log, what: string) =>
  (e: unknown): never => {
    logNotSaved(log, what, e);
    throw e;
  };

/**
 * `notSaved` for a write made again at each key or scan (the sale in progress): the first refusal
 * has its line, the next ones none until a write goes through again, so a full disk leaves one
 * line, not one per key.
 */
export function notSavedOnce(log: Log): <T>(what: string, write: Promise<T>) => Promise<T> {
  let refused = false;
  return async (what, write) => {
    try {
      const done = await write;
      refused = false;
      return done;
    } catch (e) {
      if (!refused) logNotSaved(log, what, e);
      refused = true;
      throw e;
    }
  };
}
