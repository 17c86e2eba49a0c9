/**
 * This page load's identity on the development server. The server names the page in the first
 * event of the page's own stream and closes every device link the page opened when that stream
 * ends, as it does when the page reloads or its tab closes. Resolves with the page id; after the
 * stream ends (`onEnded` runs), the next call starts a new page.
 */
export function devPageSession(base: string, token: string, onEnded: () => void): () => Promise<string> {
  let current: Promise<string> | null = null;
  return () => {
    current ??= new Promise<string>((resolve, reject) => {
      const source = new EventSource(`${base}/api/page?token=${encodeURIComponent(token)}`);
      let named = false;
      source.onmessage = (message) => {
        if (named) return;
        named = true;
        resolve(String((JSON.parse(message.data) as { page: number }).page));
      };
      source.onerror = () => {
        // No reconnecting: a stream that ended took the page's links with it.
        source.close();
        current = null;
        if (named) onEnded();
        else reject("the development server gave this page no id");
      };
    });
    return current;
  };
}
