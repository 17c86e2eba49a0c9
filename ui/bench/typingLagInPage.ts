// Runs inside the lane's window while the typing-lag benchmark types with the X server's keys:
// rounds alternate between the back office's "First name" (Staff > New employee) and a plain
// field of the page's own. Each round empties and focuses its field, logs "bench: ready <field>",
// and after the benchmark's Pause logs how far behind each character key the page took it.
import { logLine } from "../src/host/logLine";
import { adminInBackOffice, click, painted, pausePressed, setValue, until } from "../e2e/support/pageActions";

let lags: number[] = [];
window.addEventListener(
  "keydown",
  (e) => {
    if (e.key.length === 1) lags.push(performance.now() - e.timeStamp);
  },
  true,
);

async function round(name: string, field: HTMLInputElement) {
  setValue(field, "");
  field.focus();
  await painted();
  lags = [];
  const done = pausePressed();
  logLine("INFO", `bench: ready ${name}`);
  await done;
  logLine("INFO", `bench: ${name}: ${field.value.length} typed, lags ${lags.map((l) => l.toFixed(1)).join(" ")}`);
}

async function walk() {
  await adminInBackOffice();
  await click("Staff", await until(() => document.querySelector('nav[aria-label="Back office sections"]')));
  await click("New employee");
  const editor = await until(() => document.querySelector('[aria-label="Employee editor"]')?.querySelector("input") && document.querySelector('[aria-label="Employee editor"]'));
  const firstName = [...editor.querySelectorAll("label")].find((l) => l.firstChild?.textContent?.trim() === "First name")!.querySelector("input")!;
  // On screen, over the back office: a field the page must paint, as the lane's are.
  const plain = document.createElement("input");
  plain.style.cssText = "position: fixed; top: 8px; left: 300px; z-index: 100";
  document.body.append(plain);
  for (;;) {
    await round("back office", firstName);
    await round("plain", plain);
  }
}

walk().catch((e: unknown) => logLine("ERROR", `bench: ${e instanceof Error ? e.message : String(e)}`));
