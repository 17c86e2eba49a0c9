/** What a caught value says: an Error's message, anything else as text. */
export const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));
