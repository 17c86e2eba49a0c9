// The elements a key types into, as against those it presses.

export type TextField = HTMLInputElement | HTMLTextAreaElement;

/** Inputs that are pressed, not typed into: a tick box, a radio, a button, a file chooser. */
export const PRESSED_INPUTS = new Set(["checkbox", "radio", "button", "submit", "reset", "file"]);

export function textFieldOf(target: EventTarget | null): TextField | null {
  if (target instanceof HTMLTextAreaElement) return target;
  return target instanceof HTMLInputElement && !PRESSED_INPUTS.has(target.type) ? target : null;
}

/** What a field held before keys were typed into it, to be put back. */
export interface Typed {
  field: TextField;
  value: string;
  start: number | null;
  end: number | null;
}

export const typedSoFar = (field: TextField): Typed => ({ field, value: field.value, start: field.selectionStart, end: field.selectionEnd });

/**
 * Sets the field's text as typing does, announced by the field's own input event. The value is
 * set through the prototype's setter: React watches the element's own one and would take the
 * change for its own.
 */
export function setText(field: TextField, value: string, caret: [number, number] | null, input: InputEventInit): void {
  const proto = field instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  Object.getOwnPropertyDescriptor(proto, "value")?.set?.call(field, value);
  if (caret && field.selectionStart !== null) field.setSelectionRange(caret[0], caret[1]);
  field.dispatchEvent(new InputEvent("input", { bubbles: true, ...input }));
}

/** Gives the field back what it held before, announced as an undo. */
export function putBack(typed: Typed): void {
  if (!typed.field.isConnected) return;
  const caret: [number, number] | null = typed.start === null ? null : [typed.start, typed.end ?? typed.start];
  // A controlled field whose handler turned the typed text down shows its old text again
  // already, while its handler last saw the refused one: through the element's own setter
  // React first takes another text for the field's, so the old text put back is read as a change
  // and the refusal goes with the keys.
  typed.field.value = `${typed.value} `;
  setText(typed.field, typed.value, caret, { inputType: "historyUndo" });
}
