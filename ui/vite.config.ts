import { defineConfig } from "vite";

// Two self-contained scripts, one per page: `vite build --mode app` and `--mode cfd`.
// The pages themselves are static files in public/, so the names must not carry hashes.
export default defineConfig(({ mode }) => {
  const entry = mode === "cfd" ? "src/cfd/main.tsx" : "src/boot/main.tsx";
  const name = mode === "cfd" ? "cfd" : "app";
  return {
    publicDir: mode === "cfd" ? false : "public",
    build: {
      outDir: "dist",
      emptyOutDir: mode !== "cfd",
      target: "es2022",
      sourcemap: false,
      cssCodeSplit: false,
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
