import { defineConfig } from "vitest/config";

// Benchmarks print their figures; they assert nothing about speed.
// Against the host: npx vitest run --config bench/vitest.config.ts; pure: npx vitest bench --run --config bench/vitest.config.ts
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
