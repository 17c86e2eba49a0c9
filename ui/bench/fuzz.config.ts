import { defineConfig } from "vitest/config";

// Fuzzing on demand, never in CI: npm run fuzz (FUZZ_ROUNDS and FUZZ_SEED to change the run).
export default defineConfig({
  test: { include: ["bench/**/*.fuzz.ts"], environment: "node", testTimeout: 600000 },
});
