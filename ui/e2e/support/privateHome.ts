// The end-to-end run's own home folder, set before any test file loads: what a test starts
// without an environment of its own (Chromium, Xvfb, xdotool, the compositor's tools) keeps its
// settings and caches there, never in the home of the person running the tests. Its temporary
// folders go there too. Removed at the end of the run, which fails, naming them, if a process the
// run started is still running or a test file left a folder (nothingLeftBehind.ts ends each file's
// own; this is for one whose worker was cut off before). What the run started carries its mark in
// its environment (leftovers.ts): a process of someone else's that only names the run's folders,
// a `tail -f` of a test's log, is left alone.
import { readdirSync, readlinkSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { endLeftovers, markRun, startedBy, type Running } from "./leftovers";
import { makeRunFolders } from "./runFolders";

// The run's processes end with their files; this only lets one that is ending finish.
const GRACE_MS = 5000;

const exe = (pid: number): string | undefined => {
  try {
    return readlinkSync(`/proc/${pid}/exe`);
  } catch {
    return undefined;
  }
};

export default function privateHome(): () => Promise<void> {
  const { home, tmp, moved } = makeRunFolders(tmpdir());
  // Said before any test runs: the run's folders are not where the TMPDIR given says.
  if (moved !== undefined) console.log(moved);
  process.env.HOME = home;
  // Named, not left to follow HOME: some libraries fall back to the passwd entry's home instead.
  process.env.XDG_CACHE_HOME = join(home, ".cache");
  process.env.XDG_CONFIG_HOME = join(home, ".config");
  process.env.XDG_DATA_HOME = join(home, ".local/share");
  process.env.XDG_STATE_HOME = join(home, ".local/state");
  process.env.TMPDIR = tmp;
  markRun(home);
  return async () => {
    // The workers that ran the files (this process's own node children) carry the mark in their
    // environment and are ended by vitest after this.
    const worker = (p: Running) => p.pid === process.pid || (p.ppid === process.pid && exe(p.pid) === exe(process.pid));
    const ended = await endLeftovers(() => startedBy(home, worker), GRACE_MS);
    const folders = readdirSync(tmp);
    rmSync(home, { recursive: true, force: true });
    const said = [
      ...ended.map((p) => `left running by the end-to-end tests, now ended: ${p}`),
      ...folders.map((f) => `left behind by the end-to-end tests, now removed: ${join(tmp, f)}`),
    ];
    if (said.length === 0) return;
    console.error(said.join("\n"));
    process.exitCode = 1;
  };
}
