// A run given a TMPDIR too long for the socket Chromium keeps below the run's folders still starts
// Chromium in a file's folder, as the run makes them.
import { mkdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { expect, test } from "vitest";
import { launchChromium } from "./support/browser";
import { makeFileFolder, makeRunFolders } from "./support/runFolders";

test("below a TMPDIR of 120 bytes, Chromium starts in a file's folder of the run, which says where its folders went", async () => {
  const file = tmpdir();
  const given = join(file, "a-tmpdir-as-long-as-a-build-machine-may-give".padEnd(119 - file.length, "-"));
  mkdirSync(given);
  const run = makeRunFolders(given);
  try {
    expect(run.moved).toMatch(/^TMPDIR \(.*\) is 120 bytes long: .* keep their folders in \/tmp instead \(they keep them in a TMPDIR of at most 30 bytes\)$/);
    process.env.TMPDIR = makeFileFolder(run.tmp);
    const browser = await launchChromium();
    try {
      const page = await browser.newPage();
      await page.setContent("<p>started</p>");
      expect(await page.textContent("p")).toBe("started");
    } finally {
      await browser.close();
    }
  } finally {
    process.env.TMPDIR = file;
    rmSync(run.home, { recursive: true, force: true });
    rmSync(given, { recursive: true, force: true });
  }
});
