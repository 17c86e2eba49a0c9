/** A page load's identity on the development server, shared by its device links and its claim on the lane. */
export interface DevPageSession {
  /** Resolves with the page id; after the page's stream ended, the next call starts a new page. */
  id(): Promise<string>;
  /** Each event the server sends on the page's stream after the one that names the page. */
  onEvent(listener: (event: Record<string, unknown>) => void): () => void;
  /** Runs when the page's stream ends: the server has closed the page's links and let go of its lane. */
  onEnded(listener: () => void): () => void;
}

/**
 * This page load's identity on the development server. The server names the page in the first
 * event of the page's own stream and closes every device link the page opened when that stream
 * ends, as it does when the page reloads or its tab closes.
 */
export function devPageSession(base: string, token: string): DevPageSession {
  let current: Promise<string> | null = null;
  const events = new Set<(event: Record<string, unknown>) => void>();
  const ended = new Set<() => void>();
  const listen = <T>(set: Set<T>, listener: T) => {
    set.add(listener);
    return () => void set.delete(listener);
  };
  return {
    id() {
      current ??= new Promise<string>((resolve, reject) => {
        const source = new EventSource(`${base}/api/page?token=${encodeURIComponent(token)}`);
        let named = false;
        source.onmessage = (message) => {
          const data = JSON.parse(message.data) as Record<string, unknown>;
          if (named) {
            for (const listener of [...events]) listener(data);
            return;
          }
          named = true;
          resolve(String((data as { page: number }).page));
        };
        source.onerror = () => {
          // No reconnecting: a stream that ended took the page's links with it.
          source.close();
          current = null;
          if (named) for (const listener of [...ended]) listener();
          else reject("the development server gave this page no id");
        };
      });
      return current;
    },
    onEvent: (listener) => listen(events, listener),
    onEnded: (listener) => listen(ended, listener),
  };
}
