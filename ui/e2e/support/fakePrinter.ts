import { EventEmitter } from "node:events";
import { createServer, type Server, type Socket } from "node:net";
import { paced } from "./pace";

/** A loopback ESC/POS printer: records every byte and answers DLE EOT n from its table. */
export class FakePrinter {
  readonly received: number[] = [];
  /** The answer to DLE EOT 1, 2 and 4; a missing entry leaves that query unanswered. */
  answers: Partial<Record<number, number>> = { 1: 0x12, 2: 0x12, 4: 0x12 };
  /** Accept and drop every connection at once, like a printer that keeps resetting. */
  dropConnections = false;
  /**
   * Reset every connection (a reset, not an orderly close) as soon as it is taken, or when the
   * first bytes arrive on it: an address where something other than the printer takes it.
   */
  resets: "never" | "at once" | "when written to" = "never";
  /** Take one connection at a time, like a printer whose network card serves one host: a second is dropped while the first lasts. */
  oneAtATime = false;
  connections = 0;
  /** When each connection was taken (`performance.now()`), in order. */
  readonly acceptedAt: number[] = [];
  private readonly server: Server;
  private readonly sockets = new Set<Socket>();
  /** Says "bytes" each time bytes have arrived. */
  private readonly arrivals = new EventEmitter();

  private constructor() {
    this.server = createServer((socket) => this.accept(socket));
  }

  static async start(): Promise<FakePrinter> {
    const printer = new FakePrinter();
    await new Promise<void>((ok) => printer.server.listen(0, "127.0.0.1", ok));
    return printer;
  }

  get port(): number {
    const address = this.server.address();
    return typeof address === "object" && address ? address.port : 0;
  }

  /** Resolves once at least `n` bytes have arrived, within `ms` on an idle machine. */
  waitFor(n: number, ms = 15000): Promise<void> {
    return new Promise((ok, fail) => {
      const check = () => {
        if (this.received.length < n) return;
        done();
        ok();
      };
      const timer = setTimeout(() => {
        done();
        fail(new Error(`printer got ${this.received.length} of ${n} bytes`));
      }, paced(ms));
      const done = () => {
        clearTimeout(timer);
        this.arrivals.off("bytes", check);
      };
      this.arrivals.on("bytes", check);
      check();
    });
  }

  /** Ends every connection it holds, as a printer that resets does. */
  dropAll(): void {
    for (const s of this.sockets) s.destroy();
  }

  /** Connections the printer holds open now. */
  get openConnections(): number {
    return this.sockets.size;
  }

  async stop(): Promise<void> {
    this.dropAll();
    await new Promise((ok) => this.server.close(ok));
  }

  private accept(socket: Socket): void {
    this.connections++;
    this.acceptedAt.push(performance.now());
    socket.on("error", () => undefined);
    if (this.resets === "at once") {
      socket.resetAndDestroy();
      return;
    }
    if (this.dropConnections || (this.oneAtATime && this.sockets.size > 0)) {
      socket.destroy();
      return;
    }
    this.sockets.add(socket);
    socket.on("close", () => this.sockets.delete(socket));
    let tail: number[] = [];
    socket.on("data", (chunk: Buffer) => {
      if (this.resets === "when written to") {
        socket.resetAndDestroy();
        return;
      }
      for (const b of chunk) {
        this.received.push(b);
        tail = [...tail.slice(-2), b];
        if (tail.length === 3 && tail[0] === 0x10 && tail[1] === 0x04) {
          const answer = this.answers[b];
          if (answer !== undefined) socket.write(Buffer.of(answer));
          tail = [];
        }
      }
      this.arrivals.emit("bytes");
    });
  }
}
