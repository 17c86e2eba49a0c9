// The store's backup and restore (scripts/backup.sh, scripts/restore.sh) on lanes the real host
// made in private homes: a backup cut short at any moment never passes for a whole one, and a
// restore puts back the newest backup that reads back whole, or moves nothing and says why; what
// the next start finds is the store's lane, never a new one.
import { execFileSync, spawn } from "node:child_process";
import { randomBytes } from "node:crypto";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { afterAll, expect, test } from "vitest";
import { startHost, windowEnv } from "./host";

const scripts = resolve(__dirname, "../../scripts");
const homes: string[] = [];
afterAll(() => {
  for (const home of homes) rmSync(home, { recursive: true, force: true });
});

function newHome(): string {
  const home = mkdtempSync(join(tmpdir(), "pos-backup-"));
  homes.push(home);
  return home;
}

interface Ran {
  code: number | null;
  out: string;
  err: string;
}

/**
 * Runs backup.sh or restore.sh as the store does, in a process group of its own, so that `cut`
 * may end it whole (the shell, tar and gzip) at the moment it chooses: `cut` is asked again and
 * again while the script runs, and answers the signal to stop it with, or nothing.
 */
function run(script: "backup" | "restore", home: string, env: Record<string, string> = {}, cut?: () => NodeJS.Signals | null): Promise<Ran> {
  const child = spawn(join(scripts, `${script}.sh`), [], { env: windowEnv(home, env), stdio: ["ignore", "pipe", "pipe"], detached: true });
  let out = "";
  let err = "";
  child.stdout.on("data", (d: Buffer) => (out += d.toString()));
  child.stderr.on("data", (d: Buffer) => (err += d.toString()));
  const ended = new Promise<Ran>((done) => child.once("close", (code) => done({ code, out, err })));
  if (cut) {
    let watching = true;
    void ended.then(() => (watching = false));
    const look = () => {
      if (!watching) return;
      const signal = cut();
      if (signal === null) setImmediate(look);
      else process.kill(-child.pid!, signal);
    };
    look();
  }
  return ended;
}

const dataDir = (home: string) => join(home, ".local/share/com.varnetica.pos");
const archives = (home: string) => readdirSync(home).filter((name) => /^lane-backup-.*\.tar\.gz$/.test(name)).sort();
const partials = (home: string) => readdirSync(home).filter((name) => name.includes(".partial-"));

/** A start of the lane on the folder: its marker, read from lane.db; fails where the start was refused or made a new lane. */
async function markerOf(home: string, env: Record<string, string> = {}): Promise<number | null> {
  const host = await startHost({ home, env });
  try {
    const status = await host.call<{ dbError: string | null; logFile: string }>("/api/hal/lane_status");
    expect(status.dbError).toBeNull();
    const said = readFileSync(status.logFile, "utf8");
    const rows = await host.call<{ value: number }[]>("/api/db/query", { sql: "SELECT value FROM local_sequence WHERE name = 'backup-mark'", params: [] });
    // This start's lines alone: a restore keeps the lane's own log.
    expect(said.slice(said.lastIndexOf("[INFO] data folder ")), "a new lane was made").not.toContain("first start");
    return rows[0]?.value ?? null;
  } finally {
    await host.stop();
  }
}

/** Makes the lane (on a first start) or starts it, and marks its lane.db with `mark`. */
async function marked(home: string, mark: number, env: Record<string, string> = {}) {
  const host = await startHost({ home, env });
  try {
    await host.call("/api/db/query", {
      sql: "INSERT INTO local_sequence (name, value) VALUES ('backup-mark', ?) ON CONFLICT(name) DO UPDATE SET value = excluded.value",
      params: [mark],
    });
  } finally {
    await host.stop();
  }
}

test("backups cut short at any moment are never restored: the restore puts back the newest whole one and names those it passed over", async () => {
  const home = newHome();
  const lane = dataDir(home);
  await marked(home, 1);
  // A web view's cache, which no compression shrinks, makes a backup long enough to stop halfway.
  mkdirSync(join(lane, "webview-cache"));
  writeFileSync(join(lane, "webview-cache", "filler"), randomBytes(32 << 20));
  const first = await run("backup", home);
  expect(first.code, first.err).toBe(0);
  const [whole] = archives(home);
  expect(first.out).toContain(`backed up into ${join(home, whole!)}: it reads back whole`);
  expect(statSync(join(home, whole!)).mode & 0o777).toBe(0o600);
  const wholeSize = statSync(join(home, whole!)).size;

  await marked(home, 2);
  const partial = () => {
    const [name] = partials(home);
    return name === undefined ? null : statSync(join(home, name), { throwIfNoEntry: false })?.size ?? null;
  };
  // Each moment, then what it leaves: a kill (a power cut) keeps the part written under its own
  // name, a stop takes it away; neither leaves an archive that a restore takes.
  const moments: [string, () => NodeJS.Signals | null, boolean][] = [
    ["at once, before the backup has written anything", () => "SIGKILL", false],
    ["killed as its archive is made", () => (partial() === null ? null : "SIGKILL"), true],
    ["killed halfway through its archive", () => ((partial() ?? 0) > wholeSize / 2 ? "SIGKILL" : null), true],
    ["stopped halfway through its archive", () => ((partial() ?? 0) > wholeSize / 2 ? "SIGTERM" : null), false],
  ];
  for (const [moment, cut, leavesPart] of moments) {
    // A backup that ran whole before its moment came is a whole backup: the moment is waited for again.
    while ((await run("backup", home, {}, cut)).code === 0) rmSync(join(home, archives(home).find((name) => name !== whole)!));
    expect(archives(home), moment).toEqual([whole]);
    expect(partials(home).length, moment).toBe(leavesPart ? 1 : 0);
    for (const name of partials(home)) rmSync(join(home, name));
  }

  // What the README's earlier command left: archives cut short, named as whole ones and newer.
  const cutShort = (name: string, bytes: number) => {
    writeFileSync(join(home, name), readFileSync(join(home, whole!)).subarray(0, bytes));
    return join(home, name);
  };
  const empty = cutShort("lane-backup-2999-01-01-000001.tar.gz", 0);
  const half = cutShort("lane-backup-2999-01-01-000002.tar.gz", wholeSize / 2);
  const logBefore = readFileSync(join(lane, "logs/varnetica-pos.log"), "utf8");
  const dbBefore = readFileSync(join(lane, "lane.db"));
  const restored = await run("restore", home);
  expect(restored.code, restored.err).toBe(0);
  const lines = restored.out.trim().split("\n");
  expect(lines.slice(0, 3)).toEqual([
    `passed over ${half}: it does not read back whole (unexpected end of file)`,
    `passed over ${empty}: it does not read back whole (unexpected end of file)`,
    `restoring ${join(home, whole!)}`,
  ]);
  const asides = readdirSync(join(home, ".local/share")).filter((name) => name.startsWith("com.varnetica.pos.before-restore-"));
  expect(asides).toHaveLength(1);
  expect(lines.slice(3)).toEqual([`the lane as it stood is in ${join(home, ".local/share", asides[0]!)}`, `restored ${join(home, whole!)} into ${lane}`]);
  expect(readFileSync(join(home, ".local/share", asides[0]!, "lane.db")).equals(dbBefore), "the lane set aside is the lane as it stood").toBe(true);
  // The lane's own log stays, with what happened since the backup.
  expect(readFileSync(join(lane, "logs/varnetica-pos.log"), "utf8")).toBe(logBefore);
  expect(await markerOf(home)).toBe(1);

  // Restored again, the lane is set aside beside the first one, never inside it.
  await marked(home, 3);
  expect((await run("restore", home)).code).toBe(0);
  const both = readdirSync(join(home, ".local/share")).filter((name) => name.startsWith("com.varnetica.pos.before-restore-"));
  expect(both).toHaveLength(2);
  expect(both.flatMap((name) => readdirSync(join(home, ".local/share", name))).filter((name) => name.startsWith("com.varnetica.pos"))).toEqual([]);
  expect(await markerOf(home)).toBe(1);
  expect(readdirSync(join(home, ".local/share")).filter((name) => name.includes(".restoring-"))).toEqual([]);
});

// The data folder of each, byte for byte: a restore that moves nothing leaves it so.
const contents = (dir: string): Record<string, string> =>
  Object.fromEntries(
    readdirSync(dir, { recursive: true, withFileTypes: true })
      .filter((e) => e.isFile())
      .map((e) => [join(e.parentPath, e.name), readFileSync(join(e.parentPath, e.name)).toString("base64")]),
  );

test.each([
  ["no backup at all", [], "no backup to restore: HOME holds no lane-backup-<day>-<time>.tar.gz; nothing was moved"],
  [
    "only backups cut short, an archive of no lane and a part of a backup killed",
    ["empty", "half", "no lane", "part"],
    "no backup reads back whole, so none was restored; nothing was moved",
  ],
])("a restore with %s moves nothing and says why", async (_, kinds, said) => {
  const home = newHome();
  await marked(home, 1);
  expect((await run("backup", home)).code).toBe(0);
  const [whole] = archives(home);
  const bytes = readFileSync(join(home, whole!));
  rmSync(join(home, whole!));
  const other = join(home, "other");
  mkdirSync(other);
  writeFileSync(join(other, "notes.txt"), "not a lane");
  for (const kind of kinds) {
    if (kind === "empty") writeFileSync(join(home, "lane-backup-2026-01-01-000001.tar.gz"), "");
    if (kind === "half") writeFileSync(join(home, "lane-backup-2026-01-01-000002.tar.gz"), bytes.subarray(0, bytes.length / 2));
    if (kind === "part") writeFileSync(join(home, "lane-backup-2026-01-01-000004.partial-abcdef"), bytes);
    if (kind === "no lane") {
      const tar = await runTar(["-czf", join(home, "lane-backup-2026-01-01-000003.tar.gz"), "-C", other, "."]);
      expect(tar).toBe(0);
    }
  }
  const before = contents(home);
  const restored = await run("restore", home);
  expect(restored.code).toBe(1);
  expect(restored.err.trim()).toBe(said.replace("HOME", home));
  expect(restored.out.trim().split("\n").filter(Boolean)).toEqual(
    kinds.length === 0
      ? []
      : [
          `passed over ${join(home, "lane-backup-2026-01-01-000003.tar.gz")}: it holds no lane.db`,
          `passed over ${join(home, "lane-backup-2026-01-01-000002.tar.gz")}: it does not read back whole (unexpected end of file)`,
          `passed over ${join(home, "lane-backup-2026-01-01-000001.tar.gz")}: it does not read back whole (unexpected end of file)`,
        ],
  );
  expect(contents(home)).toEqual(before);
  expect(readdirSync(join(home, ".local/share"))).toEqual(["com.varnetica.pos"]);
  expect(await markerOf(home)).toBe(1);
});

function runTar(args: string[]): Promise<number | null> {
  return new Promise((done) => spawn("tar", args, { stdio: "ignore" }).once("close", done));
}

test("a backup and a restore refuse while the lane runs on its folder, and change nothing", async () => {
  const home = newHome();
  await marked(home, 1);
  expect((await run("backup", home)).code).toBe(0);
  const host = await startHost({ home });
  try {
    const before = readdirSync(home).sort();
    for (const script of ["backup", "restore"] as const) {
      const ran = await run(script, home);
      expect(ran.code, script).toBe(1);
      expect(ran.err, script).toBe(
        `Varnetica POS is running on the lane in ${host.dataDir}: stop it (close its window), then run the ${script} again; nothing was changed\n`,
      );
    }
    expect(readdirSync(home).sort()).toEqual(before);
    expect(readdirSync(join(home, ".local/share"))).toEqual(["com.varnetica.pos"]);
    expect((await host.call<{ dbError: string | null }>("/api/hal/lane_status")).dbError).toBeNull();
  } finally {
    await host.stop();
  }
});

// Found as the lane finds them: the XDG folders where they are full paths. A new disk has lost the
// lane and the machine secret, and a start there made another secret: both come back, the other
// secret set aside.
test("a lane kept in XDG folders is backed up and restored onto a disk that lost it, with its machine secret", async () => {
  const home = newHome();
  const env = { XDG_DATA_HOME: join(home, "srv/lane"), XDG_CONFIG_HOME: join(home, "srv/config") };
  await marked(home, 7, env);
  const made = await run("backup", home, env);
  expect(made.code, made.err).toBe(0);
  // A relative XDG_DATA_HOME is ignored, as the lane ignores it: the home holds no lane.
  expect(await run("backup", home, { ...env, XDG_DATA_HOME: "srv/lane" })).toMatchObject({
    code: 1,
    err: `no lane to back up: ${dataDir(home)} holds no lane.db\n`,
  });

  const secret = join(env.XDG_CONFIG_HOME, "com.varnetica.pos/machine.secret");
  const kept = readFileSync(secret);
  rmSync(env.XDG_DATA_HOME, { recursive: true });
  writeFileSync(secret, randomBytes(32));
  const restored = await run("restore", home, env);
  expect(restored.code, restored.err).toBe(0);
  const asideSecret = readdirSync(env.XDG_CONFIG_HOME).find((name) => name.startsWith("com.varnetica.pos.before-restore-"));
  expect(restored.out).toContain(`the machine secret as it stood is in ${join(env.XDG_CONFIG_HOME, asideSecret!)}\n`);
  expect(restored.out).not.toContain("the lane as it stood");
  expect(readFileSync(secret)).toEqual(kept);
  expect(existsSync(dataDir(home))).toBe(false);
  expect(await markerOf(home, env)).toBe(7);
});

// Stores hold archives that the README's own command made before: the data folder and the secret's
// folder as the home holds them.
test("an archive made by the README's earlier backup command is restored", async () => {
  const home = newHome();
  await marked(home, 5);
  const earlier = "(umask 077 && set -C && tar -czf - -C ~ .local/share/com.varnetica.pos .config/com.varnetica.pos > ~/lane-backup-$(date +%F-%H%M%S).tar.gz)";
  execFileSync("bash", ["-c", earlier], { env: windowEnv(home) });
  await marked(home, 6);
  const restored = await run("restore", home);
  expect(restored.code, restored.err).toBe(0);
  expect(restored.out).toContain(`restoring ${join(home, archives(home)[0]!)}\n`);
  expect(await markerOf(home)).toBe(5);
});
