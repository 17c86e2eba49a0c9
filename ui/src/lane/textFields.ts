// The elements a key types into, as against those it presses.

export type TextField = HTMLInputElement | HTMLTextAreaElement;

/** Inputs that are pressed, not typed into: a tick box, a radio, a button, a file chooser. */
export const PRESSED_INPUTS = new Set(["checkbox", "radio", "button", "submit", "reset", "file"]);

export function textFieldOf(target: EventTarget | null): TextField | null {
  if (target instanceof HTMLTextAreaElement) return target;
  return target instanceof HTMLInputElement && !PRESSED_INPUTS.has(target.type) ? target : null;
}
