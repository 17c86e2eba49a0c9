// Large bodies from local programs that hold the token must neither take the lane PC's memory nor
// keep the lane's own requests waiting, and must not hold up a stop. On hosts started in the same
// run: a simple db_query timed alone (the baseline), while 16 programs each send one 64 MiB
// db_query body at once, while they send them again and again, and while 100 programs drip a 60 MiB body and reconnect whenever they are
// cut (run past the deadline of those let in, so they do reconnect), each with the host's peak
// resident memory; and how long a stop takes with a printer that stopped reading and with 100
// dripping connections, against the stop of an idle host.
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { loadavg } from "node:os";
import { join } from "node:path";
import { test } from "vitest";
import { startHost, type RunningHost } from "../e2e/host";
import { stuckPrinter } from "../e2e/support/stuckPrinter";
import { median, quantile } from "./stats";

const SENDERS = 16;
const DRIPPERS = 100;
const DRIP_MS = 22000;

const mib = (kib: number) => (kib / 1024).toFixed(0);
const peakKiB = (pid: number) => Number(readFileSync(`/proc/${pid}/status`, "utf8").match(/^VmHWM:\s+(\d+) kB/m)![1]);
const pause = (ms: number) => new Promise((r) => setTimeout(r, ms));

async function queryMs(host: RunningHost): Promise<number> {
  const started = performance.now();
  await host.call("/api/db/query", { sql: "SELECT 1 AS one", params: [] });
  return performance.now() - started;
}

/** Queries one after another, a pause between them, until `until` says the load has run its course. */
async function timedQueries(host: RunningHost, until: () => boolean): Promise<number[]> {
  const times: number[] = [];
  while (!until()) {
    times.push(await queryMs(host));
    await pause(100);
  }
  return times;
}

const figures = (label: string, times: number[], alone: number[]) =>
  `${label}: median ${median(times).toFixed(2)} ms, p90 ${quantile(times, 0.9).toFixed(2)} ms over ${times.length} queries; ` +
  `ratio median ${(median(times) / median(alone)).toFixed(2)}, p90 ${(quantile(times, 0.9) / quantile(alone, 0.9)).toFixed(2)}`;

/** How long the host takes from SIGTERM to its exit, and its exit code. */
async function stopMs(host: RunningHost): Promise<string> {
  const exited = new Promise<number | string | null>((r) => host.process.once("exit", (code, sig) => r(code ?? sig)));
  const started = performance.now();
  host.process.kill("SIGTERM");
  const code = await exited;
  return `${(performance.now() - started).toFixed(0)} ms (exit ${code})`;
}

/** The load of bodyLoad.mjs against `host`, in a process of its own; `end` stops it and answers what befell its requests. */
function load(mode: Mode, host: RunningHost) {
  const programs = String(mode === "drip" ? DRIPPERS : SENDERS);
  const child = spawn(process.execPath, [join(__dirname, "bodyLoad.mjs"), mode, host.base, host.token, programs], { stdio: ["pipe", "pipe", "inherit"] });
  let said = "";
  child.stdout!.on("data", (d: Buffer) => (said += d.toString()));
  let ended = false;
  const exited = new Promise((r) => child.once("exit", r)).then(() => (ended = true));
  return {
    /** Whether the load has run its course by itself (each body of "once" answered). */
    ended: () => ended,
    async end(): Promise<string> {
      child.stdin!.end();
      await exited;
      return Object.entries(JSON.parse(said || "{}") as Record<string, number>).map(([k, n]) => `${n} ${k}`).join(", ");
    },
  };
}

type Mode = "once" | "send" | "drip";

/**
 * A fresh host under the load of `mode`: the simple query timed until `enough` (queries so far, ms
 * since the load began, whether the load ended by itself) against `alone`, the host's peak
 * resident memory, and how long its stop takes while the load goes on. A load that goes on is given 2 s to build up first.
 */
async function underLoad(mode: Mode, label: string, enough: (count: number, ms: number, ended: boolean) => boolean, alone: number[]) {
  const host = await startHost();
  try {
    await queryMs(host);
    const generator = load(mode, host);
    const started = performance.now();
    if (mode !== "once") await pause(2000);
    let n = 0;
    const times = await timedQueries(host, () => enough(n++, performance.now() - started, generator.ended()));
    const peak = peakKiB(host.process.pid!);
    // A stop is timed only under a load still running: once it has ended, the host is idle.
    const stop = generator.ended() ? null : await stopMs(host);
    const figure = figures(label, times, alone) + `; ${await generator.end()}; host peak resident ${mib(peak)} MiB`;
    return stop === null ? [figure] : [figure, `stop ${label}: ${stop}`];
  } finally {
    await host.stop();
  }
}

test("queries and memory under large bodies, and stops with a stuck printer or dripping connections", async () => {
  const lines = [`machine load (1, 5, 15 min) at the start: ${loadavg().map((l) => l.toFixed(1)).join(", ")}`];

  const idle = await startHost();
  let n = 0;
  let alone: number[] = [];
  try {
    await queryMs(idle);
    alone = await timedQueries(idle, () => n++ >= 30);
    lines.push(`db_query alone: median ${median(alone).toFixed(2)} ms, p90 ${quantile(alone, 0.9).toFixed(2)} ms (baseline); host peak resident ${mib(peakKiB(idle.process.pid!))} MiB`);
    lines.push(`stop of an idle host: ${await stopMs(idle)}`);
  } finally {
    await idle.stop();
  }

  lines.push(...(await underLoad("once", `with ${SENDERS} programs each sending one 64 MiB body at once`, (_, __, ended) => ended, alone)));
  lines.push(...(await underLoad("send", `with ${SENDERS} programs sending a 64 MiB body at once, again and again`, (count) => count >= 30, alone)));
  // Past the 18 s that a 60 MiB body let in may take, so those are cut and reconnect as well.
  lines.push(...(await underLoad("drip", `with ${DRIPPERS} programs dripping a 60 MiB body and reconnecting when cut`, (_, ms) => ms > DRIP_MS, alone)));

  const stuck = await startHost();
  try {
    const printer = await stuckPrinter(stuck);
    // The rest of the writes reach the host and its printer line meanwhile.
    await pause(3000);
    lines.push(`stop with a printer that stopped reading in the middle of a write: ${await stopMs(stuck)}`);
    await printer.close();
  } finally {
    await stuck.stop();
  }
  lines.push(`machine load (1, 5, 15 min) at the end: ${loadavg().map((l) => l.toFixed(1)).join(", ")}`);
  console.log(lines.join("\n"));
});
