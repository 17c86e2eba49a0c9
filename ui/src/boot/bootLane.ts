import { printHtml } from "../documents/printHtml";
import { composeLane, type LaneEnv } from "./composeLane";
import { watchDatabaseDamage } from "./databaseDamage";
import type { LaneServices } from "./laneServices";
import { logLine } from "../host/logLine";
import { detectRuntime } from "./runtime";
import { keepStartNote } from "./startNote";

/** The page's environment: real time, real timers, the page's own storage. */
export function pageEnv(): LaneEnv {
  return {
    log: logLine,
    every: (ms, fn) => {
      const timer = setInterval(fn, ms);
      return () => clearInterval(timer);
    },
    storage: typeof localStorage === "undefined" ? null : localStorage,
    reload: (because) => {
      keepStartNote(because);
      window.location.reload();
    },
    after: (ms, fn) => {
      const timer = setTimeout(fn, ms);
      return () => clearTimeout(timer);
    },
    printHtml,
  };
}

/**
 * Boots the lane once per page: finds the host, then builds every service in order. A database
 * found damaged while the lane runs is handed to `onDatabaseDamaged` with the host's text.
 */
export async function bootLane(env: LaneEnv = pageEnv(), onDatabaseDamaged: (message: string) => void = () => undefined): Promise<LaneServices> {
  const runtime = await detectRuntime();
  return (await composeLane({ ...runtime, db: watchDatabaseDamage(runtime.db, onDatabaseDamaged) }, env)).services;
}
