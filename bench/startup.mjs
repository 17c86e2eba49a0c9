// Start-up of the real window under Xvfb: time from process start to the page's first
// log_line in the log, and resident memory after start. Baseline: xvfb-run with /bin/true.
import { spawn, execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

const exe = resolve(import.meta.dirname, "../build/src/varnetica-pos");
const runs = Number(process.env.RUNS ?? 7);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function rssKiB(pid) {
  const m = readFileSync(`/proc/${pid}/status`, "utf8").match(/VmRSS:\s+(\d+)/);
  return m ? Number(m[1]) : 0;
}

function descendants(pid) {
  const all = readdirSync("/proc").filter((d) => /^\d+$/.test(d));
  const kids = all.filter((d) => {
    try {
      return readFileSync(`/proc/${d}/stat`, "utf8").split(") ")[1].split(" ")[1] === String(pid);
    } catch {
      return false;
    }
  });
  return kids.flatMap((k) => [Number(k), ...descendants(Number(k))]);
}

function comm(pid) {
  try {
    return readFileSync(`/proc/${pid}/comm`, "utf8").trim();
  } catch {
    return "";
  }
}

// Each run's xvfb-run, Xvfb and host share a process group of their own, so that one signal ends
// all three. A stop of the benchmark (Ctrl+C reaches only its own group) ends the run under way
// and removes its folder before the benchmark itself ends.
let running = null;
for (const signal of ["SIGINT", "SIGTERM", "SIGHUP"]) {
  process.once(signal, async () => {
    if (running) {
      process.kill(-running.child.pid, "SIGTERM");
      await running.exited;
      rmSync(running.home, { recursive: true, force: true });
    }
    process.kill(process.pid, signal);
  });
}

async function once(command) {
  const home = mkdtempSync(join(tmpdir(), "pos-bench-"));
  const log = join(home, ".local/share/com.varnetica.pos/logs/varnetica-pos.log");
  const started = performance.now();
  const child = spawn("xvfb-run", ["-a", "-s", "-screen 0 1920x1080x24", command], {
    // The graphics library's shader cache goes to the passwd entry's home unless named.
    env: { PATH: process.env.PATH, HOME: home, XDG_CACHE_HOME: join(home, ".cache"), TMPDIR: home },
    stdio: "ignore",
    detached: true,
  });
  const exited = new Promise((r) => child.once("exit", r));
  running = { child, exited, home };
  let ms = 0, hostRss = 0, totalRss = 0;
  if (command === "/bin/true") {
    await exited;
    ms = performance.now() - started;
  } else {
    while (!(existsSync(log) && readFileSync(log, "utf8").includes("ui: boot: "))) await sleep(5);
    ms = performance.now() - started;
    await sleep(1000); // let the page settle before reading memory
    const procs = descendants(child.pid);
    const host = procs.find((p) => comm(p) === "varnetica-pos");
    hostRss = host ? rssKiB(host) : 0;
    totalRss = procs.filter((p) => /varnetica|WebKit/.test(comm(p))).reduce((s, p) => s + rssKiB(p), 0);
    process.kill(-child.pid, "SIGTERM");
    await exited;
  }
  running = null;
  rmSync(home, { recursive: true, force: true });
  return { ms, hostRss, totalRss };
}

const base = [], app = [];
for (let i = 0; i < runs; i++) {
  base.push(await once("/bin/true"));
  app.push(await once(exe));
}
const b = median(base.map((r) => r.ms));
const a = median(app.map((r) => r.ms));
console.log(`start-up to first page log line: median ${a.toFixed(0)} ms over ${runs} runs (min ${Math.min(...app.map((r) => r.ms)).toFixed(0)}, max ${Math.max(...app.map((r) => r.ms)).toFixed(0)})`);
console.log(`baseline xvfb-run /bin/true: median ${b.toFixed(0)} ms; ratio ${(a / b).toFixed(2)}`);
console.log(`resident memory after start: host ${(median(app.map((r) => r.hostRss)) / 1024).toFixed(1)} MiB, host + web view processes ${(median(app.map((r) => r.totalRss)) / 1024).toFixed(1)} MiB`);
