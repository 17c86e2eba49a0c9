import { useEffect, useRef, useState, type ReactNode } from "react";
import { errorText } from "../core/errorText";
import type { BadgeHolder } from "../core/staff/authService";
import type { LaneLoss } from "./lanePort";
import { readText, type ReadTexts } from "../core/staff/readTexts";
import { ReaderNotice } from "./ReaderNotice";
import { useReader } from "./readerHub";
import { Alert } from "./steps/stepParts";

/**
 * Why this page does not sell: another page holds the lane, or hands it over to this one; this
 * page lost it; or its claim failed.
 */
export type LaneAway = "elsewhere" | "waiting" | "failed" | LaneLoss;

// "waiting" offers no take: the press that asked for the lane is being answered.
const TEXTS: Record<LaneAway, { title: string; body: string; take: string }> = {
  waiting: {
    title: "Taking the lane over",
    body: "The other page has stopped selling. It hands the lane over as soon as a payment under way there has finished; closing that page hands it over at once.",
    take: "Waiting for the other page…",
  },
  elsewhere: {
    title: "This lane is open on another page",
    body: "A lane sells from one page at a time. If a sale is open on the other page, finish it there first: taking the lane over stops that page selling.",
    take: "Take over the lane",
  },
  taken: {
    title: "This lane was taken over on another page",
    body: "This page has stopped selling. Take the lane back to sell here: the other page then stops selling.",
    take: "Take the lane back",
  },
  ended: {
    title: "This page has stopped selling",
    body: "Its link to the lane ended. Take the lane again to sell here.",
    take: "Take the lane again",
  },
  failed: {
    title: "This page could not take the lane",
    body: "Nothing can be sold on this page until it does.",
    take: "Try again",
  },
};

/** The change of the sale this page completed last, not yet given when the lane went to another page. */
export interface ChangeOwed {
  changeText: string;
  receiptNo: string;
}

/** A claim on the lane that failed: the host could not be asked, or refused. */
export const laneNotTakenText = (e: unknown): string => `The lane could not be taken: ${errorText(e)}`;

const READ_ON_LANE_AWAY: ReadTexts = {
  badge: "A badge was read. To change cashier, log out first.",
  scan: "A scan was read: nothing was sold. Take the lane to sell here.",
};

/**
 * In place of the lane on a page that does not sell: says why, and takes the lane (over) on a
 * press. The shift menu stays at hand for what does not sell (the back office, refunds, the X
 * report); `children` are the shell's menu, workspaces and lock screen above it.
 */
export function LaneElsewhereScreen(props: {
  away: LaneAway;
  /** Why the last claim failed. */
  error?: string;
  /** Still to be handed to the customer of the sale this page completed. */
  changeOwed?: ChangeOwed | null;
  /** Takes the lane; rejects with why it could not. */
  onTake(): Promise<void>;
  /** Opens the shift menu; absent while no shift is open. */
  onMenu?: () => void;
  /** Logs out; gives what to say when the lane could not, nothing once done. */
  onLogout(): Promise<string>;
  badgeHolder(text: string): Promise<BadgeHolder | null>;
  locked: boolean;
  children?: ReactNode;
}) {
  const { away, onMenu, locked } = props;
  const texts = TEXTS[away];
  const [taking, setTaking] = useState(false);
  const [error, setError] = useState(props.error ?? "");
  const [read, setRead] = useState("");
  useEffect(() => {
    setError(props.error ?? "");
    setRead("");
  }, [away, props.error]);
  useReader({ scan: (data) => void readText(READ_ON_LANE_AWAY, props.badgeHolder, data).then(setRead) }, !locked);

  const menu = useRef(onMenu);
  menu.current = onMenu;
  useEffect(() => {
    const onKeyDown = (e: KeyboardEvent) => {
      if (e.key !== "F10" || locked || !menu.current) return;
      e.preventDefault();
      menu.current();
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [locked]);

  // One claim at a time: a second press while the first is answered takes nothing more.
  const take = () => {
    if (taking) return;
    setTaking(true);
    setError("");
    setRead("");
    props.onTake().then(
      () => setTaking(false),
      (e: unknown) => {
        setTaking(false);
        setError(laneNotTakenText(e));
      },
    );
  };

  const logOut = () => {
    setError("");
    setRead("");
    void props.onLogout().then(setError);
  };

  return (
    <>
      <div className="navy-screen" inert={locked}>
        <div className="card wide-card" role="dialog" aria-label={texts.title}>
          <h2>{texts.title}</h2>
          {props.changeOwed && (
            <div className="change" aria-live="assertive">
              <small>Change to give · Receipt {props.changeOwed.receiptNo}</small>
              {props.changeOwed.changeText}
            </div>
          )}
          <p className="prompt">{texts.body}</p>
          <ReaderNotice text={read} />
          <Alert text={error} />
          <div className="row">
            <button type="button" className="open-shift-logout" disabled={taking} onClick={logOut}>
              Log out
            </button>
            {onMenu && (
              <button type="button" disabled={taking} onClick={onMenu}>
                Shift menu · F10
              </button>
            )}
            <button type="button" className="primary" disabled={taking || away === "waiting"} onClick={take}>
              {texts.take}
            </button>
          </div>
        </div>
      </div>
      {props.children}
    </>
  );
}
