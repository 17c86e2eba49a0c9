import type { CfdMessage } from "./cfdState";

/** One page's end of the "pos-cfd" broadcast channel. Received data is untrusted: check it with readCfdMessage. */
export interface CfdChannel {
  post(message: CfdMessage): void;
  onMessage(fn: (data: unknown) => void): () => void;
  close(): void;
}

export function openCfdChannel(name = "pos-cfd"): CfdChannel {
  const channel = new BroadcastChannel(name);
  return {
    post: (message) => channel.postMessage(message),
    onMessage(fn) {
      const listener = (e: MessageEvent) => fn(e.data);
      channel.addEventListener("message", listener);
      return () => channel.removeEventListener("message", listener);
    },
    close: () => channel.close(),
  };
}
