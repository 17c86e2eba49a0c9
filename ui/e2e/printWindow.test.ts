import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { expect, test } from "vitest";
import { startWindowHost } from "./host";
import { pageBundle } from "./support/pageBundle";
import { printedLines, SAMPLE_RECEIPT_LINES } from "./support/printedText";

// The real window under Xvfb prints a document from the page through WebKitGTK's print dialog,
// answered by itself under the test setting, into a PDF.
test("printHtml in the window reaches the print dialog once and prints the document's frame", async () => {
  const dir = mkdtempSync(join(tmpdir(), "pos-print-"));
  const script = join(dir, "page.js");
  const pdf = join(dir, "receipt.pdf");
  writeFileSync(script, `${await pageBundle("e2e/support/documentsInPage.ts")}\nposDocuments.printSample();\n`);
  const lane = startWindowHost(["--devtools"], { POS_DEV_PAGE_SCRIPT: script, POS_PRINT_TO_PDF: pdf });
  try {
    await expect.poll(lane.log, { timeout: 45000, interval: 200 }).toMatch(/\[INFO\] print: finished/);
    await expect.poll(() => existsSync(pdf)).toBe(true);
    await expect.poll(lane.log).toMatch(/\[INFO\] ui: test: printed frame: logo shown, header rule 3px/);
    expect(lane.log().match(/print: a page asked to print/g)).toHaveLength(1);
    expect(lane.log()).not.toMatch(/\[WARN\]/);

    // The document, not the page that printed it.
    expect(printedLines(pdf)).toEqual(SAMPLE_RECEIPT_LINES);
    const info = execFileSync("pdfinfo", [pdf], { encoding: "utf8" });
    expect(info).toMatch(/Pages:\s+1\n/);
    expect(info).toMatch(/Page size:.* pts \(A4\)/);
  } finally {
    await lane.stop();
    rmSync(dir, { recursive: true, force: true });
  }
});
