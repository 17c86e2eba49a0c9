import type { LogLevel } from "../host/logLine";
import { errorText } from "./errorText";

/** The lane's log, as a service is given it. */
export type Log = (level: LogLevel, message: string) => void;

/**
 * A write the database refused (a full disk, a locked or damaged file) is said in the log, what it
 * was and why, for whoever looks into the day; the failure goes on to whoever tells the person:
 * `write().catch(notSaved(log, "sale L01-…"))`.
 */
export const notSaved =
  (log: Log, what: string) =>
  (e: unknown): never => {
    log("ERROR", `${what} was not saved: ${errorText(e)}`);
    throw e;
  };
