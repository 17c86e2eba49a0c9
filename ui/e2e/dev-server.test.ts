import { readFileSync } from "node:fs";
import { request } from "node:http";
import { connect } from "node:net";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { startHost, type RunningHost } from "./host";

let host: RunningHost;
beforeAll(async () => {
  host = await startHost();
});
afterAll(async () => {
  await host.stop();
});

async function post(route: string, headers: Record<string, string>, body: unknown = {}) {
  const res = await fetch(host.base + route, {
    method: "POST",
    headers: { "content-type": "application/json", ...headers },
    body: JSON.stringify(body),
  });
  return { status: res.status, body: (await res.json()) as { ok: boolean; result?: unknown; error?: string } };
}

describe("development server", () => {
  test("answers commands only with the token", async () => {
    expect((await post("/api/hal/lane_status", {})).status).toBe(401);
    expect((await post("/api/hal/lane_status", { "x-pos-token": "0".repeat(64) })).status).toBe(401);
    const ok = await post("/api/hal/lane_status", { "x-pos-token": host.token });
    expect(ok.status).toBe(200);
    expect(ok.body.ok).toBe(true);
    expect(Object.keys(ok.body.result as object)).toEqual(["dataDir", "dbError", "logFile", "version", "warnings"]);
    expect((ok.body.result as { dataDir: string }).dataDir).toBe(host.dataDir);
  });

  test("passes host errors through as plain texts", async () => {
    await expect(host.call("/api/hal/log_line", { level: "INFO" })).rejects.toBe(
      "invalid args `message` for command `log_line`: command log_line missing required key message",
    );
    await expect(host.call("/api/hal/open_file", { path: "/dev/null" })).rejects.toBe(
      "Command hal_open_file not found",
    );
  });

  test("logs page lines through log_line", async () => {
    await host.call("/api/hal/log_line", { level: "warn", message: "from the e2e test" });
    expect(readFileSync(host.logFile, "utf8")).toMatch(/\[INFO\] ui: from the e2e test\n/);
  });

  test("gives pages only to a holder of the token, with the token inside", async () => {
    expect((await fetch(`${host.base}/index.html`)).status).toBe(401);
    const page = await fetch(`${host.base}/index.html?token=${host.token}`);
    expect(page.status).toBe(200);
    expect(page.headers.get("content-security-policy")).toBe(
      "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; connect-src 'self'",
    );
    expect(await page.text()).toContain(`<meta name="pos-token" content="${host.token}">`);
    expect((await fetch(`${host.base}/app.js`)).status).toBe(200);
  });

  test("refuses an event stream without the token", async () => {
    expect((await fetch(`${host.base}/api/hal/events/1`)).status).toBe(401);
    expect((await fetch(`${host.base}/api/hal/events/1?token=${host.token}`)).status).toBe(404);
  });

  test("refuses requests that name another host", async () => {
    // fetch cannot set Host; a raw request can, as a rebinding page's would arrive.
    const url = new URL(host.base);
    const status = await new Promise<number | undefined>((resolve, reject) => {
      const req = request(
        { host: url.hostname, port: url.port, path: "/index.html", method: "GET", headers: { host: "evil.example" } },
        (res) => {
          res.resume();
          resolve(res.statusCode);
        },
      );
      req.on("error", reject);
      req.end();
    });
    expect(status).toBe(403);
  });

  test("listens on 127.0.0.1 only", async () => {
    const port = Number(new URL(host.base).port);
    expect(new URL(host.base).hostname).toBe("127.0.0.1");
    const reached = await new Promise<boolean>((resolve) => {
      const socket = connect({ host: "::1", port }, () => {
        socket.destroy();
        resolve(true);
      });
      socket.on("error", () => resolve(false));
    });
    expect(reached).toBe(false);
  });
});
