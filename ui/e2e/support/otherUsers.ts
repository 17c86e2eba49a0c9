import { execFileSync } from "node:child_process";
import { chownSync } from "node:fs";

const asRoot = process.getuid!() === 0;

/**
 * Whom a test's process runs as where root would not do (root opens any file whatever its mode, and
 * some programs refuse to run as root): under root the given user id, with a group of the same
 * number; under anyone else, that user.
 */
export const notRoot = (uid: number): { uid: number; gid: number } =>
  asRoot ? { uid, gid: uid } : { uid: process.getuid!(), gid: process.getgid!() };

const sudoWithoutPassword = (): boolean => {
  try {
    execFileSync("sudo", ["-n", "true"], { stdio: "ignore" });
    return true;
  } catch {
    return false;
  }
};

/**
 * Why this run cannot give a file to another owner, or undefined when it can: as root, or through
 * sudo without a password (`sudo -n` fails at once where it would ask for one).
 */
export const whyNoOtherOwner = (): string | undefined =>
  asRoot || sudoWithoutPassword() ? undefined : "giving a file to another user needs root, or sudo without a password";

/** Gives a file to user `uid` (and group `gid`); only where whyNoOtherOwner() is undefined. */
export function giveTo(path: string, uid: number, gid = uid): void {
  if (asRoot) chownSync(path, uid, gid);
  else execFileSync("sudo", ["-n", "chown", "--", `${uid}:${gid}`, path], { stdio: ["ignore", "ignore", "inherit"] });
}
