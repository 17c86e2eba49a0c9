// What the end-to-end tests left running, read from /proc: the processes below a worker, however
// deep (a window host's group, Chromium's helpers), or those that carry the run's mark in their
// environment (what was cut off from its parent and adopted by init). A process that only names a
// folder of the run, as someone's `tail -f` of a test's log does, is not the run's.
import { readdirSync, readFileSync } from "node:fs";

/** The variable that marks what a run started: set by the run, inherited or handed on by `windowEnv`. */
const RUN_MARK = "POS_E2E_RUN";

/** Marks what the run started from now on, as the run named `run`. */
export function markRun(run: string): void {
  process.env[RUN_MARK] = run;
}

/** The run's mark, for an environment built from nothing; none outside a run. */
export function runMark(): Record<string, string> {
  const run = process.env[RUN_MARK];
  return run === undefined ? {} : { [RUN_MARK]: run };
}

export interface Running {
  pid: number;
  ppid: number;
}

/** Every process that has not ended: a zombie has, only its parent's reaping is left. */
function running(): Running[] {
  const found: Running[] = [];
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      // The command's name stands in parentheses and may hold spaces or parentheses of its own.
      const [state, ppid] = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      if (state !== "Z" && state !== "X") found.push({ pid: Number(name), ppid: Number(ppid) });
    } catch {
      // ended while it was read
    }
  }
  return found;
}

/** The processes below `pid`, children first. */
export function descendants(pid: number): number[] {
  const all = running();
  const below: number[] = [];
  for (let parents = new Set([pid]); parents.size > 0; ) {
    const children = all.filter((p) => parents.has(p.ppid)).map((p) => p.pid);
    below.push(...children);
    parents = new Set(children);
  }
  return below;
}

const text = (file: string): string => {
  try {
    return readFileSync(file, "latin1");
  } catch {
    return "";
  }
};

/** The processes, other than those given, that the run named `run` started: its mark is in their environment. */
export function startedBy(run: string, except: (p: Running) => boolean): number[] {
  const mark = `${RUN_MARK}=${run}`;
  return running()
    .filter((p) => !except(p))
    .map((p) => p.pid)
    .filter((pid) => text(`/proc/${pid}/environ`).split("\0").includes(mark));
}

/**
 * The processes that run with `home` as their home folder: a lane started there and whatever it
 * started (Xvfb's wrapper, the web engine's processes), wherever they now hang in the tree.
 */
function livingIn(home: string): number[] {
  const mark = `HOME=${home}`;
  return running()
    .map((p) => p.pid)
    .filter((pid) => text(`/proc/${pid}/environ`).split("\0").includes(mark));
}

/**
 * Waits for everything living in `home` to end (ended at once past `graceMs`), before the folder
 * is removed: a lane that has exited may leave its web engine's processes, or its wrapper the lane
 * itself, still writing into it a moment longer.
 */
export async function leftHome(home: string, graceMs: number): Promise<void> {
  await endLeftovers(() => livingIn(home), graceMs);
}

/** A process as a reader of the run can tell it: its id and command line. */
export function described(pid: number): string {
  const command = text(`/proc/${pid}/cmdline`).split("\0").join(" ").trim();
  return `${pid} ${command.length > 200 ? `${command.slice(0, 200)}…` : command}`;
}

/** Ends the given processes at once, without asking: what is left at the end has had its chance to stop. */
export function kill(pids: number[]): void {
  for (const pid of pids) {
    try {
      process.kill(pid, "SIGKILL");
    } catch {
      // ended already
    }
  }
}

/**
 * Waits up to `graceMs` for what `find` names to end by itself (a stop under way, a helper that
 * follows its parent out), then ends what is still there, again until nothing is (a process may
 * start another meanwhile), and answers what it ended.
 */
export async function endLeftovers(find: () => number[], graceMs: number): Promise<string[]> {
  const until = Date.now() + graceMs;
  while (find().length > 0 && Date.now() < until) await new Promise((r) => setTimeout(r, 100));
  const ended = new Map<number, string>();
  for (let round = 0; round < 20; round++) {
    const left = find();
    if (left.length === 0) break;
    for (const pid of left) if (!ended.has(pid)) ended.set(pid, described(pid));
    kill(left);
    await new Promise((r) => setTimeout(r, 100));
  }
  return [...ended.values()];
}
