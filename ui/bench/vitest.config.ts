import { defineConfig } from "vitest/config";

// Run from ui/. Timed tests that print their figures: npx vitest run --config bench/vitest.config.ts
// vitest benchmarks (bench()): npx vitest bench --run --config bench/vitest.config.ts
// Neither asserts anything about speed.
export default defineConfig({
  test: {
    include: ["bench/**/*.bench.ts"],
    environment: "node",
    testTimeout: 600000,
    hookTimeout: 60000,
    fileParallelism: false,
    benchmark: { include: ["bench/**/*.bench.ts"] },
  },
});
