// A reader may write a badge's bytes apart ("04:C7:E1:F9", "04-c7-e1-f9", "04 C7 E1 F9"): each
// is the one badge 04C7E1F9, at every door that takes a badge and in every record of one.
const SEPARATORS = /[\s:-]/g;
const SEPARATED_WITH = [":", "-", " "] as const;
/** Two or more bytes in hexadecimal: a UID whose bytes a reader may have written apart. */
const BYTES = /^(?:[0-9A-F]{2}){2,}$/;

/** A badge's UID as the lane reads it, however the reader wrote it: without blanks, ":" or "-", in upper case. */
export function readBadge(text: string): string {
  return text.replace(SEPARATORS, "").toUpperCase();
}

/**
 * Each text a badge may have been enrolled as: the UID as read, and, for a UID of bytes, the UID
 * with ":", "-" or a blank between them, as a version that only trimmed and upper-cased a badge
 * enrolled it from a reader that writes them so. A look-up tries them all, so that such a badge
 * keeps working until it is enrolled again, read as it now is.
 */
export function enrolledBadgeForms(text: string): string[] {
  const uid = readBadge(text);
  if (!BYTES.test(uid)) return [uid];
  const bytes = uid.match(/../g)!;
  return [uid, ...SEPARATED_WITH.map((separator) => bytes.join(separator))];
}
