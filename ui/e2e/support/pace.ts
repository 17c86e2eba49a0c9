// How much slower than an idle machine the end-to-end run may find this one, and how many files it
// runs at once. Every limit of the run (a test's, a hook's, a poll's, the harness's own waits)
// is its idle figure times the pace, so a machine busy with other work stretches the limits and
// not the verdict; the files side by side follow the cores left free.
//
// Measured once, in the process that loads the configuration: the test workers inherit it
// through the environment, so every file of the run keeps the same limits. POS_E2E_PACE and
// POS_E2E_WORKERS set by hand win.
import { readFileSync } from "node:fs";
import { availableParallelism, loadavg } from "node:os";

const cores = availableParallelism();
// A machine as busy as this, in tasks waiting per core, gets limits this much longer at the most:
// past it a limit would only hide a test that hangs.
const MOST = 4;

/**
 * The tasks that want a processor now, besides this one: ten looks over half a second at the
 * kernel's count of runnable tasks, which sees a machine more than busy (the minute's load would
 * still count the run's own build that has just ended). The minute's load where /proc has none.
 */
function busyTasks(): number {
  const looks: number[] = [];
  const wait = new Int32Array(new SharedArrayBuffer(4));
  for (let i = 0; i < 10; i++) {
    if (i > 0) Atomics.wait(wait, 0, 0, 50);
    try {
      const running = /^procs_running (\d+)$/m.exec(readFileSync("/proc/stat", "utf8"));
      if (running) looks.push(Number(running[1]) - 1);
    } catch {
      break;
    }
  }
  // The middle look: a moment's burst (this run's own start among them) moves it little.
  return looks.length > 0 ? looks.sort((a, b) => a - b)[Math.floor(looks.length / 2)]! : loadavg()[0]!;
}

function measured(): { pace: number; workers: number } {
  const givenPace = Number(process.env.POS_E2E_PACE);
  const givenWorkers = Number(process.env.POS_E2E_WORKERS);
  if (givenPace >= 1 && givenWorkers >= 1) return { pace: givenPace, workers: givenWorkers };
  const busy = busyTasks();
  const pace = Math.round(Math.min(MOST, Math.max(1, busy / cores)) * 10) / 10;
  // Half the cores that are free: the other half is for what each file starts, Chromium, the
  // window and the host, busy while a test waits. Never under a quarter of the cores: one file at
  // a time on a busy machine would take the stage past the time a whole run may take.
  const fewest = Math.max(1, Math.floor(cores / 4));
  const workers = Math.max(fewest, Math.min(Math.floor(cores / 2), Math.floor((cores - busy) / 2)));
  return { pace: givenPace >= 1 ? givenPace : pace, workers: givenWorkers >= 1 ? givenWorkers : workers };
}

const machine = measured();
process.env.POS_E2E_PACE = String(machine.pace);
process.env.POS_E2E_WORKERS = String(machine.workers);

/** How much longer than on an idle machine this run's waits may take. */
export const pace = machine.pace;
/** End-to-end files side by side. */
export const fileWorkers = machine.workers;

/** An idle machine's limit, in milliseconds, stretched to this run's pace. */
export const paced = (ms: number): number => Math.round(ms * pace);
