import { defineConfig, type Plugin } from "vite";
import { buildImportTemplate, TEMPLATE_NAME } from "./tools/importTemplate.ts";

// The product import template goes out with the app's files; the host embeds it from dist/.
const importTemplate: Plugin = {
  name: "import-template",
  apply: "build",
  async generateBundle() {
    this.emitFile({ type: "asset", fileName: `templates/${TEMPLATE_NAME}`, source: await buildImportTemplate() });
  },
};

// Two self-contained scripts, one per page: `vite build --mode app` and `--mode cfd`.
// The pages themselves are static files in public/, so the names must not carry hashes.
export default defineConfig(({ mode }) => {
  const entry = mode === "cfd" ? "src/boot/cfdMain.tsx" : "src/boot/main.tsx";
  const name = mode === "cfd" ? "cfd" : "app";
  return {
    publicDir: mode === "cfd" ? false : "public",
    plugins: mode === "cfd" ? [] : [importTemplate],
    build: {
      outDir: "dist",
      emptyOutDir: mode !== "cfd",
      target: "es2022",
      sourcemap: false,
      cssCodeSplit: false,
      // One script per page is intended: the host serves it from its own memory, so a large file
      // costs no download. The limit still says when the lane's script grows well past today's
      // (640 kB).
      chunkSizeWarningLimit: 1024,
      rollupOptions: {
        input: entry,
        output: {
          format: "es",
          entryFileNames: `${name}.js`,
          codeSplitting: false,
          assetFileNames: "[name][extname]",
        },
      },
    },
  };
});
