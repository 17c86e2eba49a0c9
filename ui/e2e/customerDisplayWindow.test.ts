import { execFileSync, spawn, type ChildProcess } from "node:child_process";
import { chmodSync, chownSync, existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { afterAll, expect, test } from "vitest";
import { hostExecutable, windowEnv } from "./host";
import { folderForAnotherUser } from "./support/folderForAnotherUser";
import { notRoot } from "./support/otherUsers";

// Xvfb gives GDK one monitor however its screens are arranged; a headless Wayland compositor
// with two outputs gives two. The compositor refuses to run as root, so under root both run as
// "nobody".
const user = notRoot(65534);
const root = folderForAnotherUser("pos-two-screens-");
const runtime = join(root, "run");
const home = join(root, "home");
const children: ChildProcess[] = [];

interface SwayNode {
  type: string;
  name: string | null;
  focused: boolean;
  fullscreen_mode?: number;
  nodes: SwayNode[];
  floating_nodes: SwayNode[];
}

function run(command: string, args: string[], env: Record<string, string> = {}): ChildProcess {
  const child = spawn(command, args, {
    ...user,
    stdio: "ignore",
    env: windowEnv(home, { XDG_RUNTIME_DIR: runtime, ...env }),
  });
  children.push(child);
  return child;
}

/** Each window's title with the output it is on. */
function windows(): { output: string; title: string; focused: boolean; fullscreen: boolean }[] {
  const sock = readdirSync(runtime).find((f) => f.startsWith("sway-ipc."));
  if (!sock) return [];
  const tree = JSON.parse(
    execFileSync("swaymsg", ["-s", join(runtime, sock), "-r", "-t", "get_tree"], { ...user, encoding: "utf8" }),
  ) as SwayNode;
  const found: ReturnType<typeof windows> = [];
  const walk = (n: SwayNode, output: string) => {
    if ((n.type === "con" || n.type === "floating_con") && n.name)
      found.push({ output, title: n.name, focused: n.focused, fullscreen: n.fullscreen_mode === 1 });
    for (const c of [...n.nodes, ...n.floating_nodes]) walk(c, n.type === "output" ? n.name ?? "" : output);
  };
  walk(tree, "");
  return found.sort((a, b) => a.title.localeCompare(b.title));
}

afterAll(async () => {
  for (const child of children.reverse()) {
    if (child.exitCode !== null) continue;
    const exited = new Promise((r) => child.once("exit", r));
    child.kill("SIGTERM");
    await exited;
  }
  rmSync(root, { recursive: true, force: true });
});

test("with two monitors the display opens fullscreen on the second one and the cashier keeps the keyboard", async () => {
  chmodSync(root, 0o755);
  for (const dir of [runtime, home]) {
    mkdirSync(dir, { mode: 0o700 });
    chownSync(dir, user.uid, user.gid);
  }
  const config = join(root, "sway.conf");
  writeFileSync(config, "output HEADLESS-1 resolution 1366x768 position 0 0\noutput HEADLESS-2 resolution 1024x600 position 1366 0\n");
  run("sway", ["-c", config], { WLR_BACKENDS: "headless", WLR_HEADLESS_OUTPUTS: "2", WLR_LIBINPUT_NO_DEVICES: "1", WLR_RENDERER: "pixman" });
  await expect.poll(() => existsSync(join(runtime, "wayland-1")), { timeout: 15000 }).toBe(true);

  run(hostExecutable, [], { WAYLAND_DISPLAY: "wayland-1", GDK_BACKEND: "wayland" });
  const log = join(home, ".local/share/com.varnetica.pos/logs/varnetica-pos.log");
  await expect
    .poll(() => (existsSync(log) ? readFileSync(log, "utf8") : ""), { timeout: 45000, interval: 200 })
    .toMatch(/\[INFO\] customer display opened on the second screen\n[^]*\[INFO\] ui: boot: /);
  await expect.poll(windows, { timeout: 15000 }).toEqual([
    { output: "HEADLESS-1", title: "Varnetica POS", focused: true, fullscreen: false },
    { output: "HEADLESS-2", title: "Varnetica POS · Customer display", focused: false, fullscreen: true },
  ]);

  // The display's page: kept for a look, not compared.
  const shots = resolve(__dirname, "../../build/artifacts/cfd");
  mkdirSync(shots, { recursive: true });
  const shot = join(home, "second.png");
  execFileSync("grim", ["-o", "HEADLESS-2", shot], { ...user, env: { XDG_RUNTIME_DIR: runtime, WAYLAND_DISPLAY: "wayland-1" } });
  writeFileSync(join(shots, "window-second-monitor.png"), readFileSync(shot));
});
