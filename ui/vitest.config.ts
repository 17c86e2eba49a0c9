import { availableParallelism } from "node:os";
import { defineConfig } from "vitest/config";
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
      // Files run side by side, each with its own host, data folder, port, X display and browser
      // (README, "End-to-end files side by side"), on half the cores: the other half is for what
      // each file starts, Chromium, the window and the host, which are busy while a test waits.
      {
        test: {
          name: "e2e",
          include: ["e2e/**/*.test.ts"],
          environment: "node",
          globalSetup: ["e2e/support/privateHome.ts"],
          setupFiles: ["e2e/support/nothingLeftBehind.ts"],
          testTimeout: 180000,
          hookTimeout: 180000,
          maxWorkers: Math.max(1, Math.floor(availableParallelism() / 2)),
          expect: { poll: { timeout: 15000 } },
        },
      },
    ],
  },
});
