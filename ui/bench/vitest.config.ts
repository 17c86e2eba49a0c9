import { defineConfig } from "vitest/config";

// Run from ui/: npx vitest bench --run --config bench/vitest.config.ts
export default defineConfig({
  test: { include: [], benchmark: { include: ["bench/**/*.bench.ts"] } },
});
