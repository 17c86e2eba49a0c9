import { resolve } from "node:path";
import { build, type Rollup } from "vite";
import { pace } from "./pace";

/** The given module bundled into one script that a page can run (its exports are not used). */
export async function pageBundle(entry: string): Promise<string> {
  const out = (await build({
    configFile: false,
    logLevel: "silent",
    // A bundle that holds React reads it, and a page has no process; the tests' JSX is compiled
    // for React's development build.
    // The run's pace stretches the walk's own waits as it does the test's.
    define: { "process.env.NODE_ENV": JSON.stringify("development"), __E2E_PACE__: JSON.stringify(pace) },
    build: {
      write: false,
      minify: false,
      lib: { entry: resolve(entry), formats: ["iife"], name: "posTestBundle" },
    },
  })) as Rollup.RollupOutput[];
  return out[0]!.output[0].code;
}
