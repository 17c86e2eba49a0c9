import { defineConfig } from "vitest/config";
import { fileWorkers, paced } from "./e2e/support/pace.ts";
import LongestFirst from "./tools/longestFirst.ts";

export default defineConfig({
  test: {
    reporters: ["default", "./tools/skipReasons.ts", "./tools/slowestTests.ts"],
    sequence: { sequencer: LongestFirst },
    projects: [
      { test: { name: "unit", include: ["src/**/*.test.ts", "src/**/*.test.tsx"], environment: "node" } },
      // Against the real host executable and Chromium; see e2e/host.ts. A poll waits for what a
      // real page, host and database do, on a machine that may be busy with other work: its limit
      // only says when to give up, so it is generous. A test's limit is five times the longest
      // that a test without one of its own took with four copies of the tests at once (34 s).
      // Every limit is stretched by the pace the run measured at its start, and files run side by
      // side, each with its own host, data folder, port, X display and browser (README, "End-to-end
      // files side by side"), on half the cores left free (e2e/support/pace.ts).
      {
        test: {
          name: "e2e",
          include: ["e2e/**/*.test.ts"],
          environment: "node",
          globalSetup: ["e2e/support/privateHome.ts"],
          setupFiles: ["e2e/support/pacedPolls.ts", "e2e/support/nothingLeftBehind.ts"],
          testTimeout: paced(180000),
          hookTimeout: paced(180000),
          maxWorkers: fileWorkers,
          expect: { poll: { timeout: paced(15000) } },
        },
      },
    ],
  },
});
