import { logLine } from "../host/logLine";
import { errorText } from "../core/errorText";

/** How long a printed frame stays in the page after its print dialog has returned. */
export const PRINTED_FRAME_LIFETIME_MS = 60_000;
/** A frame not loaded by then (its document refused) is given up. */
export const FRAME_LOAD_TIMEOUT_MS = 60_000;

const failed = (e: unknown) => logLine("WARN", `documents: print failed: ${errorText(e)}`);

const FRAME_STYLE = "position:fixed;right:0;bottom:0;width:0;height:0;border:0;visibility:hidden";

/**
 * The frame was focused so that its own page is the one printed; left there, it would keep every
 * key, a scanner's too, away from the lane until it is removed. The focus goes back to what held
 * it before, or to the lane's page when that is gone.
 */
function giveFocusBack(frame: HTMLIFrameElement, before: Element | null) {
  window.focus();
  if (before instanceof HTMLElement && before !== document.body && before.isConnected) before.focus({ preventScroll: true });
  else if (document.activeElement === frame) frame.blur();
}

/**
 * Prints a whole HTML page through the web view's print dialog from a hidden frame; returns at
 * once. A page that cannot print is logged, never thrown into the caller.
 */
export function printHtml(html: string): void {
  try {
    const body = document.body;
    if (!body) {
      logLine("WARN", "documents: no page body to print from");
      return;
    }
    const frame = document.createElement("iframe");
    frame.setAttribute("aria-hidden", "true");
    frame.setAttribute("style", FRAME_STYLE);
    frame.srcdoc = html;
    const givenUp = setTimeout(() => {
      logLine("WARN", "documents: the document frame did not load; nothing printed");
      frame.remove();
    }, FRAME_LOAD_TIMEOUT_MS);
    frame.addEventListener(
      "load",
      () => {
        clearTimeout(givenUp);
        try {
          const view = frame.contentWindow;
          if (!view) {
            logLine("WARN", "documents: the print frame has no window");
            return;
          }
          const before = document.activeElement;
          try {
            view.focus();
            view.print();
          } finally {
            giveFocusBack(frame, before);
          }
        } catch (e) {
          failed(e);
        }
        setTimeout(() => frame.remove(), PRINTED_FRAME_LIFETIME_MS);
      },
      { once: true },
    );
    body.appendChild(frame);
  } catch (e) {
    failed(e);
  }
}
