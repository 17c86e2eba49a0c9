import { mkdtempSync } from "node:fs";
import { join } from "node:path";

/**
 * A new folder, in /tmp, for a process that runs as another user: TMPDIR may be a private folder
 * (mode 0700, as mktemp -d makes) that no other user can enter. The caller opens it to that user.
 */
export const folderForAnotherUser = (prefix: string): string => mkdtempSync(join("/tmp", prefix));
