// A stand-in for the support service on 127.0.0.1: records each request and answers as the
// test says; plain HTTP, or HTTPS with a throw-away self-signed certificate.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer as createHttpServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import { createServer as createHttpsServer } from "node:https";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";

export interface Received {
  path: string;
  contentType: string | undefined;
  body: string;
}

export type Answer = (req: Received, res: ServerResponse) => void;

export interface FakeSupportService {
  base: string;
  received: Received[];
  answer(fn: Answer): void;
  /** Answers nothing until released or closed. */
  hang(): void;
  /** Drops the connections of the requests left hanging. */
  release(): void;
  close(): Promise<void>;
}

export const json = (status: number, body: unknown): Answer => (_req, res) => {
  res.writeHead(status, { "content-type": "application/json" });
  res.end(typeof body === "string" ? body : JSON.stringify(body));
};

function selfSignedCertificate(): { key: Buffer; cert: Buffer } {
  const dir = mkdtempSync(join(tmpdir(), "pos-cert-"));
  try {
    execFileSync("openssl", [
      "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1",
      "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
      "-keyout", join(dir, "key.pem"), "-out", join(dir, "cert.pem"),
    ], { stdio: "ignore" });
    return { key: readFileSync(join(dir, "key.pem")), cert: readFileSync(join(dir, "cert.pem")) };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

export async function startFakeSupportService(options: { tls?: boolean } = {}): Promise<FakeSupportService> {
  const received: Received[] = [];
  let current: Answer = json(200, {});
  const waiting = new Set<ServerResponse>();
  const handle = (req: IncomingMessage, res: ServerResponse) => {
    const chunks: Buffer[] = [];
    req.on("data", (c: Buffer) => chunks.push(c));
    req.on("end", () => {
      const r = { path: req.url ?? "", contentType: req.headers["content-type"], body: Buffer.concat(chunks).toString() };
      received.push(r);
      current(r, res);
    });
  };
  const server: Server = options.tls ? createHttpsServer(selfSignedCertificate(), handle) : createHttpServer(handle);
  await new Promise<void>((ok) => server.listen(0, "127.0.0.1", ok));
  const port = (server.address() as AddressInfo).port;
  const release = () => {
    for (const res of waiting) res.destroy();
    waiting.clear();
  };
  return {
    base: `${options.tls ? "https" : "http"}://127.0.0.1:${port}`,
    received,
    answer(fn) {
      current = fn;
    },
    hang() {
      current = (_req, res) => void waiting.add(res);
    },
    release,
    async close() {
      release();
      server.closeAllConnections();
      await new Promise((ok) => server.close(ok));
    },
  };
}
