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
  // After a reload the first page of this load names the page its tab held before, so that the
  // server can tell the sale that page left behind from another page's.
  let reloads = reloadedFrom();
  const events = new Set<(event: Record<string, unknown>) => void>();
  const ended = new Set<() => void>();
  const listen = <T>(set: Set<T>, listener: T) => {
    set.add(listener);
    return () => void set.delete(listener);
  };
  return {
    id() {
      current ??= new Promise<string>((resolve, reject) => {
        const follows = reloads === null ? "" : `&reloads=${encodeURIComponent(reloads)}`;
        reloads = null;
        const source = new EventSource(`${base}/api/page?token=${encodeURIComponent(token)}${follows}`);
        let named = false;
        source.onmessage = (message) => {
          const data = JSON.parse(message.data) as Record<string, unknown>;
          if (named) {
            for (const listener of [...events]) listener(data);
            return;
          }
          named = true;
          const page = String((data as { page: number }).page);
          remember(page);
          resolve(page);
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

// The tab's last page, kept by the tab across reloads.
const TAB_PAGE = "pos-dev-page";

/** The page this tab held before, when this load is a reload of it; null otherwise. */
function reloadedFrom(): string | null {
  const navigation = performance.getEntriesByType("navigation")[0] as PerformanceNavigationTiming | undefined;
  if (navigation?.type !== "reload") return null;
  try {
    return sessionStorage.getItem(TAB_PAGE);
  } catch {
    return null;
  }
}

function remember(page: string): void {
  try {
    sessionStorage.setItem(TAB_PAGE, page);
  } catch {
    // Without the tab's storage a reload is told as a page that went.
  }
}
