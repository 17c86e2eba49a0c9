// Device benchmarks: hal_write throughput and a scale write beside a stuck printer (C++),
// printing a receipt through the host, and the printer link's tries at an address that resets.
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { pathToFileURL } from "node:url";

const root = resolve(import.meta.dirname, "..");
execFileSync(join(root, "build/bench/hal_write_bench"), { stdio: "inherit" });
execFileSync(join(root, "build/bench/hal_stuck_bench"), { stdio: "inherit" });

// The printer benchmarks are TypeScript over the UI's own modules; Vite bundles them for Node.
const benchmarks = ["print-receipt", "printer-resets"];
const require = createRequire(join(root, "ui/package.json"));
const { build } = await import(pathToFileURL(require.resolve("vite")).href);
const out = mkdtempSync(join(tmpdir(), "pos-bench-"));
try {
  await build({
    configFile: false,
    logLevel: "silent",
    root: join(root, "ui"),
    // the host harness finds the executable relative to its own folder
    define: { __dirname: JSON.stringify(join(root, "ui/e2e")) },
    build: {
      ssr: true,
      outDir: out,
      emptyOutDir: false,
      rollupOptions: {
        input: Object.fromEntries(benchmarks.map((name) => [name, join(root, `bench/${name}.ts`)])),
        output: { format: "esm", entryFileNames: "[name].mjs" },
      },
    },
  });
  for (const name of benchmarks) await import(pathToFileURL(join(out, `${name}.mjs`)).href);
} finally {
  rmSync(out, { recursive: true, force: true });
}
