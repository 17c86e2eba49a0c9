// What the screens say when the scanner or the badge reader is used where a count, an amount or
// nothing at all is wanted: what was read, that nothing was entered, and what to do; and, where a
// badge went into a supervisor approval, whose it is.
import { useState } from "react";
import type { ReadTexts } from "../core/staff/readTexts";
import type { ApprovalBadge } from "../lane/laneTypes";

export const READ_ON_OPEN_SHIFT: ReadTexts = {
  badge: "A badge was read. To change cashier, log out first.",
  scan: "A scan was read: open the shift first.",
};

export const READ_ON_CLOSE_COUNT: ReadTexts = {
  badge: "A badge was read: submit the count first. A supervisor signs off after.",
  scan: "A scan was read: nothing was counted. Count the drawer by hand.",
};

/** Over the shift menu's own page or a report, where nothing is entered and no supervisor is asked. */
export const READ_ON_SHIFT_MENU: ReadTexts = {
  badge: "A badge was read: nothing here needs a supervisor.",
  scan: "A scan was read: nothing was entered. Go back to the till to sell.",
};

/** On a cash movement a badge goes into the supervisor approval; the movement waits for Record. */
export const readOnMovement = (withAmount: boolean) => ({
  then: withAmount ? "check the amount, then press Record." : "press Record.",
  scan: `A scan was read: nothing was entered.${withAmount ? " Type the amount by hand." : ""}`,
});

/** The cashier's own badge over a movement within their own limit: no approval is asked, so none is filled. */
export const OWN_BADGE_NO_APPROVAL = "Your own badge was read: no supervisor is needed for this amount.";

/** A scan over a movement says what its amount holds, once it holds anything: that is what Record records. */
export const scanOverAmountText = (amount: string): string => `A scan was read: the amount holds ${amount}. Check it, then press Record.`;

export function ReaderNotice({ text }: { text: string }) {
  if (!text) return null;
  return (
    <p className="notice-amber" role="status">
      {text}
    </p>
  );
}

/** Whose badge an approval's field holds, while it holds it: typing over it, or a sign-off, clears it. */
export function BadgeHolderNote({ badge, value }: { badge: ApprovalBadge | null | undefined; value: string }) {
  if (!badge || badge.uid !== value) return null;
  return (
    <p className="badge-holder" role="status">
      {badge.who}
    </p>
  );
}

/**
 * The text of a supervisor field. A badge read into its approval while it shows fills it,
 * whatever the field held; what is typed afterwards is the cashier's. The field opens empty: a
 * badge given before it showed was read for another act, which spent it.
 */
export function useApprovalText(badge: ApprovalBadge | undefined): [string, (text: string) => void] {
  const [text, setText] = useState("");
  const [filled, setFilled] = useState(badge);
  if (badge !== filled) {
    setFilled(badge);
    if (badge) setText(badge.uid);
  }
  return [text, setText];
}
