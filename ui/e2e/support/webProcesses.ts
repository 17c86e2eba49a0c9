import { readdirSync, readFileSync } from "node:fs";

/** The web content processes under `ancestor`: the host's children, or below a sandbox launcher or a wrapper. */
export function webProcesses(ancestor: number): number[] {
  const parents = new Map<number, number>();
  const names = new Map<number, string>();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const close = stat.lastIndexOf(")");
      names.set(Number(entry), stat.slice(stat.indexOf("(") + 1, close));
      parents.set(Number(entry), Number(stat.slice(close + 2).split(" ")[1]));
    } catch {
      // gone meanwhile
    }
  }
  const under = (pid: number): boolean => {
    for (let p = parents.get(pid); p && p > 1; p = parents.get(p)) if (p === ancestor) return true;
    return false;
  };
  return [...names].filter(([pid, name]) => name.startsWith("WebKitWebProces") && under(pid)).map(([pid]) => pid);
}
