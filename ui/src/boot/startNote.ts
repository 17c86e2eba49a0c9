// Why the lane started the page again, kept by the tab across the reload and said once, on the
// sign-in the reload shows: a page that starts again by itself must not leave its cashier guessing.
const KEY = "pos-start-note";

let taken: string | null | undefined;

/** Kept for the page's next start. Without the tab's storage the start goes by without a word. */
export function keepStartNote(text: string): void {
  try {
    sessionStorage.setItem(KEY, text);
  } catch {
    // nothing to keep it in
  }
}

/** Why this page load was started by the lane; null for any other load. The same answer all the page's life. */
export function takeStartNote(): string | null {
  if (taken !== undefined) return taken;
  try {
    taken = sessionStorage.getItem(KEY);
    sessionStorage.removeItem(KEY);
  } catch {
    taken = null;
  }
  return taken;
}
