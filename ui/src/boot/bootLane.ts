import { printHtml } from "../documents/printHtml";
import { composeLane, type LaneEnv } from "./composeLane";
import type { LaneServices } from "./laneServices";
import { logLine } from "./logLine";
import { detectRuntime } from "./runtime";

/** The page's environment: real time, real timers, the page's own storage. */
export function pageEnv(): LaneEnv {
  return {
    log: logLine,
    every: (ms, fn) => {
      const timer = setInterval(fn, ms);
      return () => clearInterval(timer);
    },
    storage: typeof localStorage === "undefined" ? null : localStorage,
    reload: () => window.location.reload(),
    after: (ms, fn) => {
      const timer = setTimeout(fn, ms);
      return () => clearTimeout(timer);
    },
    printHtml,
  };
}

/** Boots the lane once per page: finds the host, then builds every service in order. */
export async function bootLane(env: LaneEnv = pageEnv()): Promise<LaneServices> {
  const runtime = await detectRuntime();
  return (await composeLane(runtime, env)).services;
}
