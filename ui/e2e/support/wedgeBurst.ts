/**
 * A scanner's or badge reader's burst as a wedge sends it: the code's keys and Enter inside one
 * task, Shift pressed and released around each capital as a real reader does.
 *
 * The page tells a burst from typing by the gaps between the keys' time stamps, and an event made
 * by a script is stamped when it is made: a loaded machine that pauses this page between two keys
 * for longer than a burst's gap would turn the scan into typed digits. Every key is stamped with
 * the moment the burst began, as a reader's keys arrive together.
 *
 * Each key goes where the focus is as it comes, as a keyboard's does: a key can act (release a
 * held click, open or close a screen) and move the focus before the next one.
 *
 * Self-contained, so that it can be handed to page.evaluate as it stands.
 */
export const sendBurst = (code: string) => {
  const at = performance.now();
  const send = (type: string, key: string, shiftKey: boolean) => {
    const event = new KeyboardEvent(type, { key, shiftKey, bubbles: true, cancelable: true });
    Object.defineProperty(event, "timeStamp", { value: at });
    (document.activeElement ?? document.body).dispatchEvent(event);
  };
  for (const key of [...code, "Enter"]) {
    const capital = key.length === 1 && key !== key.toLowerCase();
    if (capital) send("keydown", "Shift", true);
    send("keydown", key, capital);
    if (capital) send("keyup", "Shift", false);
  }
};
