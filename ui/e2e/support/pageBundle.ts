import { resolve } from "node:path";
import { build, type Rollup } from "vite";

/** The given module bundled into one script that a page can run (its exports are not used). */
export async function pageBundle(entry: string): Promise<string> {
  const out = (await build({
    configFile: false,
    logLevel: "silent",
    // A bundle that holds React reads it, and a page has no process; the tests' JSX is compiled
    // for React's development build.
    define: { "process.env.NODE_ENV": JSON.stringify("development") },
    build: {
      write: false,
      minify: false,
      lib: { entry: resolve(entry), formats: ["iife"], name: "posTestBundle" },
    },
  })) as Rollup.RollupOutput[];
  return out[0]!.output[0].code;
}
