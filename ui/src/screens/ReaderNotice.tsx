// What the shift screens say when the scanner or the badge reader is used where a count, an
// amount or nothing at all is wanted: what was read, that nothing was entered, and what to do.

export interface ReadTexts {
  badge: string;
  scan: string;
}

export const READ_ON_OPEN_SHIFT: ReadTexts = {
  badge: "A badge was read. To change cashier, log out first.",
  scan: "A scan was read: open the shift first.",
};

export const READ_ON_CLOSE_COUNT: ReadTexts = {
  badge: "A badge was read: submit the count first. A supervisor signs off after.",
  scan: "A scan was read: nothing was counted. Count the drawer by hand.",
};

/** On a cash movement a badge goes into the supervisor approval; the movement waits for Record. */
export const readOnMovement = (withAmount: boolean): ReadTexts => ({
  badge: `A badge was read into Supervisor approval: ${withAmount ? "check the amount, then press Record." : "press Record."}`,
  scan: `A scan was read: nothing was entered.${withAmount ? " Type the amount by hand." : ""}`,
});

/** The text for what was read: a badge the lane knows, or else a scan. */
export async function readText(texts: ReadTexts, isBadge: (text: string) => Promise<boolean>, data: string): Promise<string> {
  const badge = await isBadge(data).catch(() => false);
  return badge ? texts.badge : texts.scan;
}

export const SCAN_ON_SIGN_OFF = "A scan was read: tap a supervisor's badge or type code:PIN.";

export function ReaderNotice({ text }: { text: string }) {
  if (!text) return null;
  return (
    <p className="notice-amber" role="status">
      {text}
    </p>
  );
}
