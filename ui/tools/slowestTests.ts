import { availableParallelism, loadavg } from "node:os";
import { relative } from "node:path";
import type { Reporter, TestCase } from "vitest/node";

const SHOWN = 10;

/**
 * Names the ten slowest tests of the run after its own report, each with its time and the load
 * when it ended (the one-minute mean, beside the count of cores): a run near its limits says so,
 * and whether the machine or the test was slow, before it turns red.
 */
export default class SlowestTests implements Reporter {
  private readonly ended: { name: string; ms: number; load: number }[] = [];

  onTestCaseResult(test: TestCase) {
    const ms = test.diagnostic()?.duration;
    if (ms === undefined || test.result().state === "skipped") return;
    const name = `${relative(test.project.config.root, test.module.moduleId)} > ${test.fullName}`;
    this.ended.push({ name, ms, load: loadavg()[0]! });
  }

  onTestRunEnd() {
    if (this.ended.length === 0) return;
    const slowest = this.ended.sort((a, b) => b.ms - a.ms).slice(0, SHOWN);
    console.log(`the slowest tests, with the load when each ended (one-minute mean, on ${availableParallelism()} cores):`);
    for (const { name, ms, load } of slowest) console.log(`${(ms / 1000).toFixed(1).padStart(7)} s  load ${load.toFixed(1).padStart(5)}  ${name}`);
  }
}
