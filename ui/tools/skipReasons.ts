import { relative } from "node:path";
import type { Reporter, TestCase } from "vitest/node";

/**
 * Names every test that skipped itself, with the reason it gave (`skip(reason)`), after the run's
 * own report, which only counts them: a run by a user who is not root skips the tests that need
 * another user, and says why there. A test left out by a name filter gives no reason and is not listed.
 */
export default class SkipReasons implements Reporter {
  private readonly said: string[] = [];

  onTestCaseResult(test: TestCase) {
    const result = test.result();
    if (result.state !== "skipped" || result.note === undefined) return;
    this.said.push(`skipped: ${relative(test.project.config.root, test.module.moduleId)} > ${test.fullName}: ${result.note}`);
  }

  onTestRunEnd() {
    for (const line of this.said) console.log(line);
  }
}
