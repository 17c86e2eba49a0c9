import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { request } from "node:http";
import { connect, createServer, type Server, type Socket } from "node:net";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { hostExecutable, startHost, windowEnv, type RunningHost } from "./host";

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
    expect(Object.keys(ok.body.result as object)).toEqual(["dataDir", "dbError", "logFile", "settingsRefused", "version", "warnings"]);
    expect((ok.body.result as { dataDir: string }).dataDir).toBe(host.dataDir);
  });

  test("passes host errors through as plain texts", async () => {
    await expect(host.call("/api/hal/log_line", { level: "INFO" })).rejects.toBe(
      "invalid args `message` for command `log_line`: command log_line missing required key message",
    );
    await expect(host.call("/api/hal/open_file", { path: "/dev/null" })).rejects.toBe(
      "open /dev/null: not the printer file of lane.config.json",
    );
  });

  test("routes /api/hal/config to lane_config and the other names to the same commands", async () => {
    // The first start wrote the settings before any page.
    const stored = await host.call<Record<string, unknown>>("/api/hal/config");
    expect(stored).toEqual(JSON.parse(readFileSync(join(host.dataDir, "lane.config.json"), "utf8")));
    await host.call("/api/hal/lane_config_save", { config: { ...stored, mode: "training" } });
    expect(await host.call("/api/hal/config")).toEqual({ ...stored, mode: "training" });
    expect(await host.call("/api/hal/lane_config")).toEqual({ ...stored, mode: "training" });
    expect(await host.call("/api/hal/list_serial_ports")).toBeInstanceOf(Array);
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

  test("never takes a number beyond the handle range for a smaller handle", async () => {
    const p = await peer("", false);
    const handle = await host.call<number>("/api/hal/open_tcp", { host: "127.0.0.1", port: p.port });
    expect((await fetch(streamUrl(2 ** 32 + handle))).status).toBe(404);
    await host.call("/api/hal/close", { handle });
    await stopPeer(p);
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

  test("a second server on the same port says the port is taken and stops", async () => {
    const port = new URL(host.base).port;
    const home = mkdtempSync(join(tmpdir(), "pos-second-"));
    const second = spawn(hostExecutable, ["--dev-server", "--port", port], {
      env: windowEnv(home),
      stdio: ["ignore", "pipe", "pipe"],
    });
    let err = "";
    second.stderr.on("data", (d: Buffer) => (err += d.toString()));
    const code = await new Promise<number | null>((r) => second.on("exit", r));
    rmSync(home, { recursive: true, force: true });
    expect(code).toBe(1);
    expect(err).toContain(`cannot listen on 127.0.0.1:${port}: Address already in use (os error 98)`);
    expect((await host.call<{ version: string }>("/api/hal/lane_status")).version).toBe("0.8.3");
  });

  test("connections dripping their request heads are cut off and never keep the page waiting", async () => {
    const url = new URL(host.base);
    const drippers = Array.from({ length: 100 }, () => {
      const socket = connect({ host: url.hostname, port: Number(url.port) });
      socket.on("error", () => undefined);
      socket.write(`GET /app.js HTTP/1.1\r\nHost: ${url.host}\r\n`);
      return { socket, cut: new Promise<void>((r) => socket.once("close", () => r())) };
    });
    const drip = setInterval(() => {
      for (const { socket } of drippers) if (!socket.destroyed) socket.write("X-Slow: 1\r\n");
    }, 100);
    try {
      // Answered while every dripper still drips.
      expect((await host.call<{ version: string }>("/api/hal/lane_status")).version).toBe("0.8.3");
      await Promise.all(drippers.map((d) => d.cut));
    } finally {
      clearInterval(drip);
      for (const { socket } of drippers) socket.destroy();
    }
  });

  /** A request written by hand on a connection of its own: its answer's first line and text, and when the server closed it. */
  const send = (head: string) => {
    const url = new URL(host.base);
    const started = performance.now();
    const socket = connect({ host: url.hostname, port: Number(url.port) });
    socket.on("error", () => undefined);
    let answer = "";
    socket.on("data", (d: Buffer) => (answer += d.toString()));
    socket.write(head);
    const answered = new Promise<{ line: string; head: string; text: string; ms: number }>((r) =>
      socket.once("close", () => {
        const [head = "", text = ""] = answer.split("\r\n\r\n");
        r({ line: head.split("\r\n")[0]!, head, text, ms: performance.now() - started });
      }),
    );
    return { socket, answered };
  };
  const postHead = () =>
    `POST /api/db/query HTTP/1.1\r\nHost: ${new URL(host.base).host}\r\nx-pos-token: ${host.token}\r\nContent-Type: application/json\r\n`;

  test("a body slower than a moment waits for its deadline with a slot, is refused at once when 8 others hold them, and is served when it arrives in time; a body without a length 411", async () => {
    // A body must arrive within 3 s of its head (and a second more for every 4 MiB).
    const deadlineMs = 3000;
    // Nine bodies that never come: eight wait out their deadline, the ninth is refused after a moment.
    const slow = Array.from({ length: 9 }, () => send(`${postHead()}Content-Length: 1000\r\n\r\n{`).answered);
    const chunked = send(`${postHead()}Transfer-Encoding: chunked\r\n\r\n1\r\n{\r\n`).answered;
    expect((await host.call<{ version: string }>("/api/hal/lane_status")).version).toBe("0.8.3");
    const answers = await Promise.all(slow);
    expect(answers.map((a) => a.line)).toEqual(Array(9).fill("HTTP/1.1 408 Request Timeout"));
    // Measured from before each connection, so the deadline is a floor whatever the machine's load.
    const times = answers.map((a) => a.ms).sort((a, b) => a - b);
    expect(times[0]).toBeLessThan(deadlineMs);
    expect(times.slice(1).filter((ms) => ms < deadlineMs)).toEqual([]);
    expect(answers[0]!.text).toBe("the request body did not arrive in time\n");
    expect(await chunked).toMatchObject({
      line: "HTTP/1.1 411 Length Required",
      text: "a request body needs its Content-Length: a body sent without one (Transfer-Encoding) is not read\n",
    });

    // The slots free again: a body that takes longer than a moment but arrives in time is served.
    const body = JSON.stringify({ sql: "SELECT 1 AS one", params: [] });
    const inTime = send(`${postHead()}Content-Length: ${body.length}\r\n\r\n${body.slice(0, 1)}`);
    await new Promise((r) => setTimeout(r, 600));
    inTime.socket.end(body.slice(1));
    const served = await inTime.answered;
    expect([served.line, served.text]).toEqual(["HTTP/1.1 200 OK", '{"ok":true,"result":[{"one":1}]}']);
  });

  // Each refusal at the door says why, for whoever wrote the request by hand.
  test("a request refused before its body is read says why in its body", async () => {
    const url = new URL(host.base);
    const refusals: Array<[string, string, string]> = [
      [
        `${postHead()}Content-Length: ${(64 << 20) + 1}\r\n\r\n{`,
        "HTTP/1.1 413 Payload Too Large",
        '{"ok":false,"error":"the request body is longer than the 67,108,864 bytes the development server takes (Content-Length: 67108865)"}',
      ],
      [`${postHead()}Content-Length: 12x\r\n\r\n{`, "HTTP/1.1 400 Bad Request", 'the request\'s Content-Length is not a length: "12x"\n'],
      [
        `GET /api/hal/events/1 HTTP/1.1\r\nHost: ${url.host}\r\nConnection: close\r\n\r\n`,
        "HTTP/1.1 401 Unauthorized",
        "missing or wrong token: the address needs the token printed at start-up (?token=...)\n",
      ],
      [
        `GET /index.html?token=${host.token} HTTP/1.1\r\nHost: evil.example\r\nConnection: close\r\n\r\n`,
        "HTTP/1.1 403 Forbidden",
        `another Host: the development server answers only requests to 127.0.0.1:${url.port} or localhost:${url.port}\n`,
      ],
    ];
    for (const [head, line, text] of refusals) expect(await send(head).answered, head).toMatchObject({ line, text });
  });

  // The library's own refusals came with empty bodies; a request it could not read was answered
  // only once the wait for the next one was up; a second length was taken for the first.
  test("a request the server cannot read, or whose path serves nothing, says why; one it cannot read ends its connection", async () => {
    const url = new URL(host.base);
    const body = JSON.stringify({ sql: "SELECT 1 AS one", params: [] });
    const closing = "Connection: close\r\n";
    const cases: Array<[string, string, string]> = [
      [`GET /nope HTTP/1.1\r\nHost: ${url.host}\r\n${closing}\r\n`, "HTTP/1.1 404 Not Found", "nothing is served at /nope\n"],
      [
        `${postHead().replace("/api/db/query", "/api/nope")}${closing}Content-Length: 2\r\n\r\n{}`,
        "HTTP/1.1 404 Not Found",
        "nothing is served at /api/nope\n",
      ],
      // Each of these ends its connection by itself.
      [
        `GET /index.html HTTP/1.1\r\nHost: ${url.host}\r\nX-Long: ${"a".repeat(100_000)}\r\n\r\n`,
        "HTTP/1.1 400 Bad Request",
        "a header line of the request is not a header, or is longer than the 8,192 bytes the server takes\n",
      ],
      [
        `GET /${"a".repeat(100_000)} HTTP/1.1\r\nHost: ${url.host}\r\n\r\n`,
        "HTTP/1.1 414 URI Too Long",
        "the request's address is longer than the 8,192 bytes the server takes\n",
      ],
      [`${postHead()}Content-Length: -1\r\n\r\n${body}`, "HTTP/1.1 400 Bad Request", 'the request\'s Content-Length is not a length: "-1"\n'],
      [
        `${postHead()}Content-Length: ${body.length}\r\nContent-Length: 5\r\n\r\n${body}`,
        "HTTP/1.1 400 Bad Request",
        `the request gives two different Content-Length headers (${body.length} and 5): which one its body has is not known\n`,
      ],
    ];
    for (const [request, line, text] of cases) {
      const answer = await send(request).answered;
      expect(answer, request.slice(0, 60)).toMatchObject({ line, text });
      expect(answer.head, request.slice(0, 60)).toMatch(/\r\nConnection: close(\r\n|$)/);
    }
    // Two lengths that agree are one length.
    const agreed = await send(`${postHead()}Content-Length: ${body.length}\r\nContent-Length: ${body.length}\r\nConnection: close\r\n\r\n${body}`).answered;
    expect([agreed.line, agreed.text]).toEqual(["HTTP/1.1 200 OK", '{"ok":true,"result":[{"one":1}]}']);
  });

  test("large bodies share one budget: beyond it a body is refused at once with its reason, and small ones are still read", async () => {
    // Two bodies of 64 MiB take the whole budget, each counted three times; none of the three ever comes.
    const large = Array.from({ length: 3 }, () => send(`${postHead()}Content-Length: ${64 << 20}\r\n\r\n{`));
    try {
      const first = await Promise.race(large.map((l) => l.answered));
      expect(first.line).toBe("HTTP/1.1 503 Service Unavailable");
      expect(first.text).toBe(
        "busy: the large request bodies being read take the 384 MiB they may have together; try again once they have been answered\n",
      );
      expect(await host.call("/api/db/query", { sql: "SELECT 1 AS one", params: [] })).toEqual([{ one: 1 }]);
    } finally {
      for (const l of large) l.socket.destroy();
    }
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

/** A loopback peer, the configured printer, that sends `greeting` to each connection and keeps or ends it. */
async function peer(greeting: string, end: boolean): Promise<{ port: number; server: Server; sockets: Socket[] }> {
  const sockets: Socket[] = [];
  const server = createServer((socket) => {
    sockets.push(socket);
    socket.on("error", () => undefined);
    if (end) socket.end(greeting);
    else socket.write(greeting);
  });
  await new Promise<void>((ok) => server.listen(0, "127.0.0.1", ok));
  const address = server.address();
  const port = typeof address === "object" && address ? address.port : 0;
  await host.usePrinterPort(port);
  return { port, server, sockets };
}

async function stopPeer(p: { server: Server; sockets: Socket[] }) {
  for (const s of p.sockets) s.destroy();
  await new Promise((ok) => p.server.close(ok));
}

const streamUrl = (handle: number) => `${host.base}/api/hal/events/${handle}?token=${host.token}`;

/** The events of a stream until the host ends it. */
async function readStream(res: Response): Promise<{ kind: string; bytes?: number[]; reason?: string }[]> {
  const text = await res.text();
  return text
    .split("\n\n")
    .filter((block) => block.startsWith("data: "))
    .map((block) => JSON.parse(block.slice(6)) as { kind: string; bytes?: number[]; reason?: string });
}

describe("device event streams", () => {
  test("a stream attached late gets every event in order, and the closed event ends it", async () => {
    const p = await peer("abcdef", true);
    const handle = await host.call<number>("/api/hal/open_tcp", { host: "127.0.0.1", port: p.port });
    await new Promise((r) => setTimeout(r, 300));
    const events = await readStream(await fetch(streamUrl(handle)));
    expect(events.at(-1)?.kind).toBe("closed");
    const bytes = events.flatMap((e) => e.bytes ?? []);
    expect(String.fromCharCode(...bytes)).toBe("abcdef");
    expect((await fetch(streamUrl(handle))).status).toBe(404);
    await stopPeer(p);
  });

  test("closing the handle ends its stream", async () => {
    const p = await peer("x", false);
    const handle = await host.call<number>("/api/hal/open_tcp", { host: "127.0.0.1", port: p.port });
    const reader = (await fetch(streamUrl(handle))).body!.getReader();
    let text = "";
    // The printer's greeting comes first; the close then ends the stream.
    while (!text.includes("data: ")) text += new TextDecoder().decode((await reader.read()).value);
    await host.call("/api/hal/close", { handle });
    for (let read = await reader.read(); !read.done; read = await reader.read()) text += new TextDecoder().decode(read.value);
    expect(text.split("\n\n").filter((b) => b.startsWith("data: "))).toEqual(['data: {"kind":"data","bytes":[120]}']);
    await stopPeer(p);
  });

  test("many open streams leave room for commands", async () => {
    const p = await peer("", false);
    const handles: number[] = [];
    for (let i = 0; i < 12; i++)
      handles.push(await host.call<number>("/api/hal/open_tcp", { host: "127.0.0.1", port: p.port }));
    const streams = await Promise.all(handles.map((h) => fetch(streamUrl(h))));
    expect(streams.map((s) => s.status)).toEqual(handles.map(() => 200));
    const status = await host.call<{ version: string }>("/api/hal/lane_status");
    expect(status.version).toBe("0.8.3");
    for (const handle of handles) await host.call("/api/hal/close", { handle });
    await Promise.all(streams.map((s) => s.text()));
    await stopPeer(p);
  });

  test.each<[string, string, Record<string, string>, unknown, number, string]>([
    ["claim", "no page", {}, { take: false }, 400, "x-pos-page names no page"],
    ["claim", "a page that is not a number", { "x-pos-page": "one" }, { take: false }, 400, "x-pos-page is not a page number"],
    ["claim", "a take that is not true or false", { "x-pos-page": "999" }, { take: "yes" }, 400, "take must be true or false"],
    ["claim", "a body that is not an object", { "x-pos-page": "999" }, [true], 400, "the request body is not a JSON object"],
    ["claim", "a page that has gone", { "x-pos-page": "999" }, { take: true }, 200, "page 999 has gone: reload the page"],
    ["release", "no page", {}, { term: 1 }, 400, "x-pos-page names no page"],
    ["release", "no holding", { "x-pos-page": "999" }, {}, 400, "term must be a holding's number"],
    ["release", "a holding that is not a number", { "x-pos-page": "999" }, { term: -1 }, 400, "term must be a holding's number"],
  ])("a %s of the lane naming %s is refused with a plain text", async (route, _, headers, body, status, error) => {
    const answer = await post(`/api/page/${route}`, { "x-pos-token": host.token, ...headers }, body);
    expect(answer).toEqual({ status, body: { ok: false, error } });
  });

  test("a bad body is refused with a plain text and changes nothing", async () => {
    for (const body of ["[1]", "\"text\""]) {
      const res = await fetch(host.base + "/api/db/query", {
        method: "POST",
        headers: { "content-type": "application/json", "x-pos-token": host.token },
        body,
      });
      expect(res.status).toBe(400);
      expect(await res.json()).toEqual({ ok: false, error: "the request body is not a JSON object" });
    }
  });
});
