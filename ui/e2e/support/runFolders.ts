// The folders an end-to-end run makes below the TMPDIR it was given: its home, the home's "tmp",
// and there a folder of each file's own, which becomes that file's TMPDIR.
import { mkdirSync, mkdtempSync } from "node:fs";
import { join } from "node:path";

const RUN_HOME = "pos-e2e-run-";
const RUN_TMP = "tmp";
const FILE_FOLDER = "f-";

/**
 * The longest socket path the run's tools make below a file's TMPDIR: Chromium's lock. A socket's
 * address holds 107 bytes and its closing NUL (sun_path); Chromium given a longer path aborts
 * ("Socket path too long"), and a test sees only "Target page, context or browser has been closed".
 */
const LONGEST_SOCKET = "/org.chromium.Chromium.XXXXXX/SingletonSocket";
const SOCKET_PATH_BYTES = 107;
/** What the run's folders and Chromium's lock add to the TMPDIR the run was given. */
const BELOW_GIVEN = `/${RUN_HOME}XXXXXX/${RUN_TMP}/${FILE_FOLDER}XXXXXX${LONGEST_SOCKET}`;

export interface RunFolders {
  home: string;
  /** The run's TMPDIR, where each file makes its own. */
  tmp: string;
  /** Why the folders are not in the TMPDIR given, when they are not. */
  moved?: string;
}

/**
 * Makes the run's home and its "tmp" in `given`, the TMPDIR the run was given, or in /tmp when
 * Chromium's socket below them would be longer than a socket's path may be.
 */
export function makeRunFolders(given: string): RunFolders {
  const fits = Buffer.byteLength(given + BELOW_GIVEN) <= SOCKET_PATH_BYTES;
  const home = mkdtempSync(join(fits ? given : "/tmp", RUN_HOME));
  const tmp = join(home, RUN_TMP);
  mkdirSync(tmp);
  if (fits) return { home, tmp };
  const most = SOCKET_PATH_BYTES - Buffer.byteLength(BELOW_GIVEN);
  return {
    home,
    tmp,
    moved: `TMPDIR (${given}) is ${Buffer.byteLength(given)} bytes long: the socket that Chromium keeps below the tests' folders in it would be longer than a socket's path may be, so the end-to-end tests keep their folders in /tmp instead (they keep them in a TMPDIR of at most ${most} bytes)`,
  };
}

/** Makes a file's own folder in the run's `tmp`: short, as Chromium keeps its socket below it. */
export const makeFileFolder = (runTmp: string): string => mkdtempSync(join(runTmp, FILE_FOLDER));
