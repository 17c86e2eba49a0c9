// Runs inside a page (the host's window or Chromium): the documents code as the lane uses it.
import { logLine } from "../../src/host/logLine";
import { sampleReceipt } from "../../src/devices/testing/sampleReceipt";
import { printHtml } from "../../src/documents/printHtml";
import { receiptDocument } from "../../src/documents/receiptDocument";

// A 1 x 1 PNG.
const LOGO = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGNgYPj/HwADAgH/eL9ZJQAAAABJRU5ErkJggg==";

export const sampleStore = {
  name: "Kwame Fresh Market",
  addressLines: ["12 Oxford St", "Accra"],
  phone: "030 000 0000",
  email: "",
  taxId: "C0001234567",
  logo: { png: LOGO, raster: { width: 8, height: 1, base64: "AA==" } },
};

export const sampleDocument = () => receiptDocument(sampleReceipt(), sampleStore);

/** Prints the sample receipt and logs, once its frame has loaded, what the page's policy let it show. */
function printSample(): void {
  const before = new Set(document.querySelectorAll("iframe"));
  printHtml(sampleDocument());
  const frame = [...document.querySelectorAll("iframe")].find((f) => !before.has(f));
  frame?.addEventListener("load", () => {
    const doc = frame.contentDocument!;
    const img = doc.querySelector("img");
    const rule = getComputedStyle(doc.querySelector("header")!).borderBottomWidth;
    logLine("INFO", `test: printed frame: logo ${img !== null && img.naturalWidth > 0 ? "shown" : "missing"}, header rule ${rule}`);
  });
}

Object.assign(globalThis, { posDocuments: { printSample, printHtml, sampleDocument } });
