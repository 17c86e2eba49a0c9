import { devPageSession, type DevPageSession } from "./devPage";
import type { HalBridge, HalChannel, HalEvent } from "./halBridge";

/** The token the development server writes into the page; empty inside the host. */
export function pageToken(doc: Document = document): string {
  return doc.querySelector('meta[name="pos-token"]')?.getAttribute("content") ?? "";
}

// Chromium uploads a text body in small pieces, each a hop between its processes: a large body
// (an import's batch) goes several times faster as a Blob, while a small one is faster as text.
const BLOB_BODY_CHARS = 64 * 1024;

const encoder = new TextEncoder();
let scratch = new Uint8Array(0);

/** A large body as a Blob, encoded into a kept buffer: Chromium's encode() of a megabyte takes several times longer. */
function blobBody(text: string): Blob {
  if (scratch.length < text.length * 3) scratch = new Uint8Array(text.length * 3);
  const { written } = encoder.encodeInto(text, scratch);
  return new Blob([scratch.subarray(0, written)]);
}

/** POSTs JSON to the development server and unwraps its {ok, result, error} answer. */
export async function postJson<T>(base: string, path: string, token: string, body: unknown, headers: Record<string, string> = {}): Promise<T> {
  const text = JSON.stringify(body);
  const res = await fetch(base + path, {
    method: "POST",
    headers: { "content-type": "application/json", "x-pos-token": token, ...headers },
    body: text.length > BLOB_BODY_CHARS ? blobBody(text) : text,
  });
  let answer: { ok?: boolean; result?: unknown; error?: string } = {};
  try {
    answer = await res.json();
  } catch {
    // a non-JSON answer is reported by its status below
  }
  if (!res.ok || answer.ok === false) throw answer.error ?? `HTTP ${res.status}`;
  return answer.result as T;
}

interface DevChannel {
  __chan: true;
  onMessage: (event: HalEvent) => void;
}

function isDevChannel(v: unknown): v is DevChannel {
  return typeof v === "object" && v !== null && (v as { __chan?: unknown }).__chan === true;
}

const OPENS = new Set(["hal_open_serial", "hal_open_tcp", "hal_open_file"]);

/**
 * The bridge over the development server: commands as POSTs, device events as server-sent events.
 * Its device links belong to `page`, this page load on the server.
 */
export function devHttpBridge(token: string, base = "", page: DevPageSession = devPageSession(base, token)): HalBridge {
  // Open event streams by handle: a stream the host ends would otherwise be reopened by the
  // browser after hal_close, only to be refused.
  const streams = new Map<number, { source: EventSource; channel: DevChannel }>();
  // The server closed every link of the page: each channel hears so, as it would from the host.
  page.onEnded(() => {
    for (const [handle, { source, channel }] of streams) {
      source.close();
      streams.delete(handle);
      channel.onMessage({ kind: "closed", reason: "the development server ended this page's links" });
    }
  });
  return {
    async invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
      const { onEvent, ...rest } = args;
      const route = "/api/hal/" + command.replace(/^hal_/, "");
      const owner: Record<string, string> = OPENS.has(command) ? { "x-pos-page": await page.id() } : {};
      const result = await postJson<T>(base, route, token, rest, owner);
      if (command === "hal_close" && typeof rest.handle === "number") {
        streams.get(rest.handle)?.source.close();
        streams.delete(rest.handle);
      }
      if (isDevChannel(onEvent) && typeof result === "number") {
        const handle = result;
        const source = new EventSource(`${base}/api/hal/events/${String(handle)}?token=${encodeURIComponent(token)}`);
        streams.set(handle, { source, channel: onEvent });
        source.onmessage = (message) => {
          const event = JSON.parse(message.data) as HalEvent;
          if (event.kind === "closed") {
            source.close();
            streams.delete(handle);
          }
          onEvent.onMessage(event);
        };
      }
      return result;
    },
    channel(onMessage): HalChannel {
      const chan: DevChannel = { __chan: true, onMessage };
      return chan;
    },
  };
}
