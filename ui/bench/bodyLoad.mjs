// The load of a local program that holds the token, in a process of its own so that its work does
// not slow the benchmark's own timing of the lane's queries. Run by largeBodies.bench.ts:
//   node bodyLoad.mjs send <base> <token> <n>  n programs each sending a 64 MiB db_query body, again and again
//   node bodyLoad.mjs once <base> <token> <n>  n programs each sending one 64 MiB db_query body, all at once
//   node bodyLoad.mjs drip <base> <token> <n>  n programs dripping a 60 MiB body, reconnecting when cut
// It runs until stdin closes (once: until every body is answered), then prints what befell its
// requests as one JSON line.
import { request } from "node:http";
import { connect } from "node:net";

const [mode, base, token, programs] = process.argv.slice(2);
const url = new URL(base);
const outcomes = {};
const count = (what) => (outcomes[what] = (outcomes[what] ?? 0) + 1);
let running = true;

function send(again) {
  const [head, tail] = ['{"sql":"SELECT length(?) AS n","params":["', '"]}'];
  const body = Buffer.from(head + "x".repeat((64 << 20) - 16 - head.length - tail.length) + tail);
  const once = () =>
    new Promise((resolve) => {
      const req = request(
        { host: url.hostname, port: url.port, path: "/api/db/query", method: "POST", agent: false,
          headers: { "content-type": "application/json", "x-pos-token": token, "content-length": body.length } },
        (res) => {
          res.resume();
          res.on("end", () => resolve(String(res.statusCode)));
        },
      );
      req.on("error", () => resolve("cut while sending"));
      req.end(body);
    });
  const senders = Array.from({ length: Number(programs) }, async () => {
    do count(await once());
    while (again && running);
  });
  return Promise.all(senders);
}

function drip() {
  const sockets = new Set();
  const open = () => {
    const socket = connect({ host: url.hostname, port: Number(url.port) });
    sockets.add(socket);
    socket.on("error", () => undefined);
    socket.resume();
    socket.on("close", () => {
      sockets.delete(socket);
      if (!running) return;
      count("reconnections");
      open();
    });
    socket.write(
      `POST /api/db/query HTTP/1.1\r\nHost: ${url.host}\r\nx-pos-token: ${token}\r\n` +
        `Content-Type: application/json\r\nContent-Length: ${60 << 20}\r\n\r\n{`,
    );
  };
  for (let i = 0; i < Number(programs); i++) open();
  const timer = setInterval(() => {
    for (const socket of sockets) if (!socket.destroyed) socket.write(" ");
  }, 1000);
  return () => {
    clearInterval(timer);
    for (const socket of sockets) socket.destroy();
  };
}

const report = () => process.stdout.write(JSON.stringify(outcomes) + "\n", () => process.exit(0));
if (mode === "once") {
  void send(false).then(report);
} else {
  const end = mode === "drip" ? drip() : (send(true), () => undefined);
  process.stdin.resume();
  process.stdin.on("end", () => {
    running = false;
    end();
    report();
  });
}
