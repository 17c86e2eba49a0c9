// The end-to-end run's own home folder, set before any test file loads: what a test starts
// without an environment of its own (Chromium, Xvfb, xdotool, the compositor's tools) keeps its
// settings and caches there, never in the home of the person running the tests. Removed at the
// end of the run.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

export default function privateHome(): () => void {
  const home = mkdtempSync(join(tmpdir(), "pos-e2e-run-"));
  process.env.HOME = home;
  // Named, not left to follow HOME: some libraries fall back to the passwd entry's home instead.
  process.env.XDG_CACHE_HOME = join(home, ".cache");
  process.env.XDG_CONFIG_HOME = join(home, ".config");
  process.env.XDG_DATA_HOME = join(home, ".local/share");
  process.env.XDG_STATE_HOME = join(home, ".local/state");
  return () => rmSync(home, { recursive: true, force: true });
}
