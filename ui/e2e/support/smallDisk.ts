// A small file system of the test's own under the lane's data folder, which the test fills and
// empties: a full disk as the lane meets it, every write of the database and of the lane's log
// refused by the kernel. It lives in a mount namespace of its own, held by a sleeping process, so
// nothing else on the machine sees it and it goes when that process ends, whatever ends the file.
import { spawn, spawnSync, type ChildProcess } from "node:child_process";
import { closeSync, mkdirSync, mkdtempSync, openSync, rmSync, writeSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

/** Mounts a tmpfs of `mebibytes` at "$1" in a mount namespace of its own, then runs the rest of the command line there. */
const mountThen = (mebibytes: number, then: string) => ["--mount", "--propagation", "private", "sh", "-c", `mount -t tmpfs -o size=${mebibytes}m,mode=0700 tmpfs "$1" && ${then}`, "sh"];

/** Why this run cannot mount a file system of its own (root, with the right to mount), or undefined when it can. */
export function whyNoSmallDisk(): string | undefined {
  const tried = mkdtempSync(join(tmpdir(), "small-disk-"));
  try {
    const mounted = spawnSync("unshare", [...mountThen(1, "true"), tried], { encoding: "utf8" });
    if (mounted.status === 0) return undefined;
    return `mounting a small file system needs root, with the right to mount: ${(mounted.stderr || mounted.error?.message || "").trim()}`;
  } finally {
    rmSync(tried, { recursive: true, force: true });
  }
}

export interface SmallDisk {
  /** The command and arguments that run `command` inside, where the file system is seen. */
  within(command: string, args: string[]): [string, string[]];
  /** A path inside, as the test reaches it from outside. */
  seen(path: string): string;
  /** Fills the file system to its last byte. */
  fill(): void;
  /** Gives the space back. */
  free(): void;
  close(): Promise<void>;
}

const FILLER = ".filler";

/** Mounts a tmpfs of `mebibytes` at `mountPoint` (made if missing), seen only by what runs `within` it. */
export async function smallDisk(mountPoint: string, mebibytes: number): Promise<SmallDisk> {
  mkdirSync(mountPoint, { recursive: true, mode: 0o700 });
  const holder: ChildProcess = spawn("unshare", [...mountThen(mebibytes, "echo mounted && exec sleep infinity"), mountPoint], { stdio: ["ignore", "pipe", "pipe"] });
  await new Promise<void>((ok, fail) => {
    let said = "";
    holder.stderr!.on("data", (d: Buffer) => (said += d.toString()));
    holder.stdout!.on("data", (d: Buffer) => d.toString().includes("mounted") && ok());
    holder.once("exit", (code) => fail(new Error(`the small file system was not mounted (${code}): ${said}`)));
  });
  const seen = (path: string) => `/proc/${holder.pid}/root${path}`;
  const filler = seen(join(mountPoint, FILLER));
  return {
    within: (command, args) => ["nsenter", ["-t", String(holder.pid), "-m", "--", command, ...args]],
    seen,
    fill() {
      const fd = openSync(filler, "a");
      try {
        // Big blocks first, then a page at a time: the last page a file may still take is taken too.
        for (const size of [1 << 20, 4096, 1]) {
          const block = Buffer.alloc(size);
          for (;;) {
            try {
              writeSync(fd, block);
            } catch (e) {
              if ((e as NodeJS.ErrnoException).code !== "ENOSPC") throw e;
              break;
            }
          }
        }
      } finally {
        closeSync(fd);
      }
    },
    free: () => rmSync(filler, { force: true }),
    async close() {
      if (holder.exitCode !== null || holder.signalCode !== null) return;
      const exited = new Promise((r) => holder.once("exit", r));
      holder.kill("SIGTERM");
      await exited;
    },
  };
}
