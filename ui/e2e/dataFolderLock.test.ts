// The data folder's lock holds whatever becomes of lane.lock, and a start it refuses is said in a
// log that can be written.
import { chmodSync, chownSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { expect, test } from "vitest";
import { startHost, type HostOptions } from "./host";
import { folderForAnotherUser } from "./support/folderForAnotherUser";

/** How a start that must be refused ended: the helper's text of its exit code and standard error. */
const refusal = (options: HostOptions): Promise<string> =>
  startHost(options).then(
    async (host) => {
      await host.stop();
      return "(it started)";
    },
    (e: unknown) => (e instanceof Error ? e.message : String(e)),
  );

test("lane.lock deleted under a running lane: a second start still ends with exit code 3, and the first lane serves on", async () => {
  const first = await startHost();
  try {
    rmSync(join(first.dataDir, "lane.lock"));
    expect(await refusal({ home: first.home })).toMatch(
      new RegExp(`^host exited with 3: .*\\[ERROR\\] Varnetica POS is already running on the lane in ${first.dataDir}; this second start ends\\.`, "s"),
    );
    expect(existsSync(join(first.dataDir, "lane.lock")), "the refused start made no lock file").toBe(false);
    expect((await first.call<{ dbError: string | null }>("/api/hal/lane_status")).dbError).toBeNull();
    expect(await first.call("/api/db/query", { sql: "SELECT count(*) AS n FROM sale", params: [] })).toEqual([{ n: 0 }]);
  } finally {
    await first.stop();
  }
});

/** Every file and folder under `dir`, deepest first. */
const everything = (dir: string): string[] =>
  readdirSync(dir, { withFileTypes: true }).flatMap((e) => (e.isDirectory() ? [...everything(join(dir, e.name)), join(dir, e.name)] : [join(dir, e.name)]));

// Root, whom no mode keeps out, runs the lane as another user here.
const LANE_USER = 54321;

test("a start refused on a read-only data folder says why in the log in TMPDIR, as the folder's log cannot be written", async () => {
  const asRoot = process.getuid?.() === 0;
  const home = asRoot ? folderForAnotherUser("pos-read-only-") : mkdtempSync(join(tmpdir(), "pos-read-only-"));
  const uid = asRoot ? LANE_USER : undefined;
  if (asRoot) chownSync(home, LANE_USER, LANE_USER);
  try {
    const made = await startHost({ home, uid });
    await made.stop();
    for (const path of [...everything(made.dataDir), made.dataDir]) chmodSync(path, statSync(path).mode & 0o555);
    const tmp = join(home, "tmp");
    mkdirSync(tmp);
    if (asRoot) chownSync(tmp, LANE_USER, LANE_USER);
    // The folder cannot take a lane.lock: the advice is to let the lane write there, not to remove one.
    const fatal =
      `[FATAL] Varnetica POS could not run: cannot lock ${join(made.dataDir, "lane.lock")} (Permission denied (os error 13)), which keeps a ` +
      `second start off this lane, so the lane does not start. The data folder ${made.dataDir} cannot be written: let the user that ` +
      "runs the lane write to it and its files, and start the lane again;";
    const refused = await refusal({ home, uid, env: { TMPDIR: tmp } });
    expect(refused).toMatch(/^host exited with 1: /);
    expect(refused).toContain(fatal);
    expect(readFileSync(join(tmp, "varnetica-pos.log"), "utf8")).toContain(fatal);
    expect(readFileSync(made.logFile, "utf8")).not.toContain("[FATAL]");
  } finally {
    // The folders' owner may remove them again.
    for (const path of everything(home)) if (statSync(path).isDirectory()) chmodSync(path, 0o700);
    rmSync(home, { recursive: true, force: true });
  }
});
