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
 * Each text a badge may have been enrolled as, the form it is enrolled as now first: the UID as
 * read; for a UID of bytes, the UID with ":", "-" or a blank between them, as a reader may write
 * it; and the text as written, only trimmed and upper-cased, as an earlier version stored every
 * badge ("EMP-0042", a reader's facility:card "058:12345"). A look-up tries them all, so that such
 * a badge keeps working until it is enrolled again, read as it now is.
 */
export function enrolledBadgeForms(text: string): string[] {
  const uid = readBadge(text);
  const forms = [uid];
  if (BYTES.test(uid)) {
    const bytes = uid.match(/../g)!;
    forms.push(...SEPARATED_WITH.map((separator) => bytes.join(separator)));
  }
  const asWritten = text.trim().toUpperCase();
  return forms.includes(asWritten) ? forms : [...forms, asWritten];
}
