// Node 20 has no EventSource; the development-server bridge needs one for device events.
// Enough of it for that bridge: `onmessage` with `data` lines, `onerror` when the stream is
// refused or ends (without reconnecting), and `close()`.

class NodeEventSource {
  onmessage: ((message: { data: string }) => void) | null = null;
  onerror: (() => void) | null = null;
  private readonly abort = new AbortController();

  constructor(url: string) {
    void this.run(url);
  }

  close(): void {
    this.abort.abort();
  }

  private async run(url: string): Promise<void> {
    try {
      const res = await fetch(url, { signal: this.abort.signal });
      if (!res.ok || !res.body) throw new Error(`HTTP ${res.status}`);
      const decoder = new TextDecoder();
      let pending = "";
      const reader = res.body.getReader();
      for (let read = await reader.read(); !read.done; read = await reader.read()) {
        pending += decoder.decode(read.value, { stream: true });
        let end: number;
        while ((end = pending.indexOf("\n\n")) >= 0) {
          const block = pending.slice(0, end);
          pending = pending.slice(end + 2);
          const data = block
            .split("\n")
            .filter((l) => l.startsWith("data:"))
            .map((l) => l.slice(5).trimStart())
            .join("\n");
          if (data) this.onmessage?.({ data });
        }
      }
    } catch {
      // refused, or the host went away; a close by the page is no error
    }
    if (!this.abort.signal.aborted) this.onerror?.();
  }
}

export function installEventSource(): void {
  const g = globalThis as { EventSource?: unknown };
  if (g.EventSource === undefined) g.EventSource = NodeEventSource;
}
