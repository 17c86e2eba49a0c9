import { resolve } from "node:path";
import { build, type Rollup } from "vite";

/** The given module bundled into one script that a page can run (its exports are not used). */
export async function pageBundle(entry: string): Promise<string> {
  const out = (await build({
    configFile: false,
    logLevel: "silent",
    build: {
      write: false,
      minify: false,
      lib: { entry: resolve(entry), formats: ["iife"], name: "posTestBundle" },
    },
  })) as Rollup.RollupOutput[];
  return out[0]!.output[0].code;
}
