/**
 * Characters that no store or lane text carries onto a screen, a receipt or a document: control
 * characters (C0, DEL and C1: a printer takes ESC for a command), the line and paragraph
 * separators (one splits a header in two) and the direction controls (one shows a name
 * backwards). A lane's first start refuses them in its settings, and Store details in what it
 * saves; a lane made before, or a store profile saved before, may still hold them.
 */
export const UNSHOWN = /[\u0000-\u001f\u007f-\u009f\u2028-\u202e\u2066-\u2069]/;
export const UNSHOWN_ALL = new RegExp(UNSHOWN.source, "g");
const BREAKS = /[\t\n\v\f\r\u0085\u2028\u2029]+/g;

/**
 * A store's or the lane's text as it is shown: a run of line or paragraph breaks (or tabs) as one
 * blank, every other unshown character left out.
 */
export function shownText(text: string): string {
  return text.replace(BREAKS, " ").replace(UNSHOWN_ALL, "");
}
