import { defineConfig } from "vitest/config";

// Benchmarks print their figures; they assert nothing about speed.
// Pure functions, timed by vitest's bench(): npx vitest bench --run --config bench/vitest.config.ts
// Against the real host, timed by hand: npx vitest run --config bench/vitest.config.ts
const pure = ["bench/pricing.bench.ts", "bench/sale.bench.ts"];
export default defineConfig({
  test: {
    include: ["bench/**/*.bench.ts"],
    exclude: pure,
    environment: "node",
    testTimeout: 600000,
    hookTimeout: 60000,
    fileParallelism: false,
    benchmark: { include: pure },
  },
});
