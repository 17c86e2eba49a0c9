// Loaded before each end-to-end file, in the worker that runs it. A test that fails or runs past its
// limit is not stopped: vitest moves on while its body still waits (say for a host's exit), so its
// own `finally` never ends the host, and the worker, ended in turn, leaves the host to init. Here
// the file's end stops every process still below the worker and removes its temporary folders,
// and fails the file, naming them, when there was anything to stop or remove.
import { readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { aroundAll } from "vitest";
import { descendants, endLeftovers, kill } from "./leftovers";
import { makeFileFolder } from "./runFolders";

// The file's folders go into one of its own (in the run's, see privateHome.ts), so that what it
// leaves is known as its own while other files and runs make theirs beside it.
const folder = makeFileFolder(tmpdir());
process.env.TMPDIR = folder;

// A stopped host exits in moments once its test has waited for it; this is for one whose stop is
// still under way when the file ends, not a limit on any test.
const GRACE_MS = 20000;

/** What a worker ending with the file's work still under way leaves: at once, as the process ends. */
function endAll() {
  kill(descendants(process.pid));
  rmSync(folder, { recursive: true, force: true });
}
process.on("exit", endAll);
for (const signal of ["SIGINT", "SIGTERM", "SIGHUP"] as const) {
  process.once(signal, () => {
    endAll();
    // Raised again with no listener left, it ends the worker as it would have.
    process.kill(process.pid, signal);
  });
}

aroundAll(async (runFile) => {
  try {
    await runFile();
  } finally {
    const ended = await endLeftovers(() => descendants(process.pid), GRACE_MS);
    const folders = readdirSync(folder);
    rmSync(folder, { recursive: true, force: true });
    const said = [
      ...ended.map((p) => `left running, now ended: ${p}`),
      ...folders.map((f) => `left behind, now removed: ${join(folder, f)}`),
    ];
    if (said.length > 0) throw new Error(`the file's tests did not stop or remove all they started:\n${said.join("\n")}`);
  }
});
