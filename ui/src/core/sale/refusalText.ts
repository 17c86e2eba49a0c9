/** What the lane shows for a refusal: its own text, or else the code read with spaces. */
export function refusalText<R extends string>(texts: Partial<Record<R, string>>, reason: R): string {
  return texts[reason] ?? reason.replaceAll("_", " ");
}
