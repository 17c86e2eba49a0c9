// The window's page through WebKit's remote inspector (a host started with --devtools and
// WEBKIT_INSPECTOR_HTTP_SERVER): the soak forces a full collection before it reads the web view's
// size, so the figure is what the page keeps, not garbage the engine has not collected yet.
import WebSocket from "ws";

interface Pending {
  done(): void;
  failed(e: Error): void;
}

export class PageInspector {
  private nextId = 1;
  private readonly pending = new Map<number, Pending>();

  private constructor(
    private readonly socket: WebSocket,
    private readonly target: string,
  ) {
    socket.on("message", (data) => {
      const event = JSON.parse(String(data)) as { method?: string; params?: { message?: string } };
      if (event.method !== "Target.dispatchMessageFromTarget" || !event.params?.message) return;
      const answer = JSON.parse(event.params.message) as { id?: number; error?: { message: string } };
      const waiting = answer.id === undefined ? undefined : this.pending.get(answer.id);
      if (!waiting) return;
      this.pending.delete(answer.id!);
      if (answer.error) waiting.failed(new Error(answer.error.message));
      else waiting.done();
    });
    // A page or host that went away answers nothing: what waits fails instead of hanging the soak.
    socket.on("close", () => {
      for (const waiting of this.pending.values()) waiting.failed(new Error("the inspector's connection closed"));
      this.pending.clear();
    });
  }

  /** The page the inspector server at host:port lists first. */
  static async connect(server: string): Promise<PageInspector> {
    const list = await (await fetch(`http://${server}/`)).text();
    const path = /\/socket\/\d+\/\d+\/WebPage/.exec(list)?.[0];
    if (!path) throw new Error(`no page listed by the inspector at ${server}`);
    const socket = new WebSocket(`ws://${server}${path}`, { perMessageDeflate: false, maxPayload: 1 << 30 });
    // The page's target is announced as soon as the socket is open.
    const target = await new Promise<string>((found, failed) => {
      socket.once("error", failed);
      socket.on("message", function announced(data) {
        const event = JSON.parse(String(data)) as { method?: string; params?: { targetInfo?: { targetId: string } } };
        if (event.method !== "Target.targetCreated" || !event.params?.targetInfo) return;
        socket.off("message", announced);
        found(event.params.targetInfo.targetId);
      });
    });
    return new PageInspector(socket, target);
  }

  private send(method: string): Promise<void> {
    const id = this.nextId++;
    return new Promise((done, failed) => {
      this.pending.set(id, { done, failed });
      const message = JSON.stringify({ id, method });
      this.socket.send(JSON.stringify({ id, method: "Target.sendMessageToTarget", params: { targetId: this.target, message } }), (e) => {
        if (!e) return;
        this.pending.delete(id);
        failed(e);
      });
    });
  }

  /** A full collection of the page's heap, answered once it has run. */
  collect(): Promise<void> {
    return this.send("Heap.gc");
  }

  close(): void {
    this.socket.close();
  }
}
