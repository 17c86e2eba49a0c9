// Typing into a back-office field against typing into a plain one, in the real window under Xvfb
// with the X server's keys: how far behind each key's time stamp the page takes it. A field whose
// every key sets off work the page must finish before it takes the next falls behind a person's
// typing on a busy machine. Baseline, in the same run and window: a plain field the page adds.
// Rounds alternate between the two, first on an idle machine, then with TYPING_LOAD (default 8)
// busy loops started by the benchmark. TYPING_ROUNDS rounds of each (default 6), 40 keys at 40 ms.
import { spawn, type ChildProcess } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "vitest";
import { pageBundle } from "../e2e/support/pageBundle";
import { startScreenWindow } from "../e2e/support/screenWindow";
import { nextLogLine } from "./nextLogLine";
import { median, quantile } from "./stats";

const ROUNDS = Number(process.env.TYPING_ROUNDS ?? 6);
const LOAD = Number(process.env.TYPING_LOAD ?? 8);
const TEXT = "akosuamensahabenaowusukwameboatengyawdar";
const FIELDS = ["back office", "plain"] as const;

const figures = (lags: number[]) => ({ median: median(lags), p90: quantile(lags, 0.9), max: Math.max(...lags) });
const ms = (n: number) => `${n.toFixed(0).padStart(5)} ms`;

test("a back-office field's lag behind its keys against a plain field's", async () => {
  const dir = mkdtempSync(join(tmpdir(), "pos-bench-typing-"));
  const script = join(dir, "page.js");
  writeFileSync(script, await pageBundle("bench/typingLagInPage.ts"));
  const lane = await startScreenWindow({ width: 1366, height: 768, args: ["--devtools"], env: { POS_DEV_PAGE_SCRIPT: script } });
  let busy: ChildProcess[] = [];
  try {
    let at = 0;
    const phase = async () => {
      const lags: Record<string, number[]> = { "back office": [], plain: [] };
      for (let i = 0; i < ROUNDS * FIELDS.length; i++) {
        const [ready, end] = await nextLogLine(lane.log, /ui: bench: ready (.+)\n/g, at);
        const name = ready[1]!;
        lane.x("mousemove", "683", "30", "type", "--delay", "40", TEXT);
        lane.x("key", "Pause");
        const [said, after] = await nextLogLine(lane.log, new RegExp(`ui: bench: ${name}: (\\d+) typed, lags (.*)\\n`, "g"), end);
        if (Number(said[1]) !== TEXT.length) throw new Error(`${name}: ${said[1]} of ${TEXT.length} keys typed`);
        lags[name]!.push(...said[2]!.split(" ").map(Number));
        at = after;
      }
      return lags;
    };
    const report = (label: string, lags: Record<string, number[]>) => {
      const [bo, plain] = [figures(lags["back office"]!), figures(lags.plain!)];
      console.log(`${label}: lag behind each key, median / p90 / max`);
      console.log(`  plain field        ${ms(plain.median)} ${ms(plain.p90)} ${ms(plain.max)}`);
      console.log(`  back-office field  ${ms(bo.median)} ${ms(bo.p90)} ${ms(bo.max)}`);
      // A lag under a millisecond (or a time stamp a little ahead of the page's clock) counts as 1 ms.
      const ratio = (a: number, b: number) => `${(Math.max(a, 1) / Math.max(b, 1)).toFixed(2)}x`;
      console.log(`  ratio              ${ratio(bo.median, plain.median).padStart(8)} ${ratio(bo.p90, plain.p90).padStart(8)} ${ratio(bo.max, plain.max).padStart(8)}`);
      console.log(`  more than plain    ${ms(bo.median - plain.median)} ${ms(bo.p90 - plain.p90)} ${ms(bo.max - plain.max)}`);
    };
    report("idle", await phase());
    busy = Array.from({ length: LOAD }, () => spawn("sh", ["-c", "while :; do :; done"], { stdio: "ignore" }));
    report(`${LOAD} busy loops`, await phase());
  } finally {
    for (const loop of busy) loop.kill("SIGKILL");
    await lane.stop();
    rmSync(dir, { recursive: true, force: true });
  }
});
