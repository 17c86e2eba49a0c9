import type { DevPageSession } from "./devPage";
import { postJson } from "./devHttp";

/**
 * What the new holder of the lane must settle before it sells: "start", the sale the lane's last
 * run left (nobody has held the lane since it started); "page", the sale of the page that held
 * the lane before, which went or handed the lane over; "reload", the sale this tab's page held
 * before it was reloaded; "none" when the lane was this page's.
 */
export type LeftBehind = "none" | "start" | "page" | "reload";

/**
 * The host's answer to a page that would sell. Not granted and `waiting`: the page that holds the
 * lane was asked to hand it over to this one, and this page hears when it may take it.
 */
export type LaneGrant = { granted: true; recover: LeftBehind } | { granted: false; waiting: boolean };

/** Why a page stopped holding the lane: another page asked for it, or the page's link to the host ended. */
export type LaneLoss = "taken" | "ended";

/** What a page waiting for the lane hears: it is free to take, or another page asked for it since. */
export type LaneTurn = "free" | "passed";

/** Which page sells on the lane, held by the host so that no page's memory decides it. */
export interface LaneClaim {
  /** The page is the lane's only selling page (the window): it holds the lane from its load. */
  readonly sole: boolean;
  /** Asks for the lane; `take` asks the page that holds it to hand it over. */
  claim(take: boolean): Promise<LaneGrant>;
  /** Runs when this page loses the lane it held; answers the unsubscribe. */
  onLost(listener: (why: LaneLoss) => void): () => void;
  /** Lets go of the lane after a loss "taken", once nothing on this page works on its sale any more. */
  release(): Promise<void>;
  /** Runs when the lane this page waits for is free to take, or was asked for by another page. */
  onTurn(listener: (turn: LaneTurn) => void): () => void;
}

/**
 * The window's claim: the host refuses a second window on the lane's data folder, and the
 * customer display never sells, so the lane is the window page's. Each page load starts as a
 * restart does, with what the page before it left to settle.
 */
export function soleLaneClaim(): LaneClaim {
  let claimed = false;
  return {
    sole: true,
    claim: async () => {
      const recover = claimed ? "none" : "start";
      claimed = true;
      return { granted: true, recover };
    },
    onLost: () => () => undefined,
    release: async () => undefined,
    onTurn: () => () => undefined,
  };
}

const RELEASE_RETRY_MS = 500;
const RELEASE_RETRY_MAX_MS = 8000;

type ClaimAnswer = { granted: boolean; recover?: string; term?: number; waiting?: boolean };

const leftBehind = (recover: string | undefined): LeftBehind =>
  recover === "start" || recover === "page" || recover === "reload" ? recover : "none";

/** A page of the development server: the server grants the lane to one of its pages at a time. */
export function devLaneClaim(page: DevPageSession, token: string, base = ""): LaneClaim {
  const lost = new Set<(why: LaneLoss) => void>();
  const turns = new Set<(turn: LaneTurn) => void>();
  const listen = <T>(set: Set<T>, listener: T) => {
    set.add(listener);
    return () => void set.delete(listener);
  };
  // The holding this page has, by the server's term; null while it holds none.
  let term: number | null = null;
  // The holding another page asked for, which this page has still to let go of.
  let handing: number | null = null;
  // The newest holding another page asked for: the ask may be told before the grant's answer arrives.
  let lastTaken = 0;
  const post = async <T>(path: string, body: unknown) => postJson<T>(base, path, token, body, { "x-pos-page": await page.id() });
  const lose = (why: LaneLoss) => {
    if (why === "taken") handing = term;
    term = null;
    for (const listener of [...lost]) listener(why);
  };
  const letGo = async (holding: number) => {
    await post("/api/page/release", { term: holding });
  };
  page.onEvent((event) => {
    if (event.lane === "free" || event.lane === "passed") {
      for (const listener of [...turns]) listener(event.lane);
      return;
    }
    if (event.lane !== "taken" || typeof event.term !== "number") return;
    lastTaken = Math.max(lastTaken, event.term);
    // An ask told late, after this page took the lane again, is of a holding that is over.
    if (event.term === term) lose("taken");
  });
  page.onEnded(() => {
    handing = null;
    if (term !== null) lose("ended");
  });
  return {
    sole: false,
    async claim(take) {
      const answer = await post<ClaimAnswer>("/api/page/claim", { take });
      if (!answer.granted || typeof answer.term !== "number") return { granted: false, waiting: answer.waiting === true };
      // Asked for before this page heard it had it: it never sold on it, so it lets go at once.
      if (answer.term <= lastTaken) {
        await letGo(answer.term);
        return { granted: false, waiting: false };
      }
      term = answer.term;
      return { granted: true, recover: leftBehind(answer.recover) };
    },
    onLost: (listener) => listen(lost, listener),
    async release() {
      // Held until the server has it: a taker waits on this page until it lets go, so a release
      // that failed is sent again, with a growing pause, until it lands or the page ends.
      for (let pause = RELEASE_RETRY_MS; handing !== null; pause = Math.min(pause * 2, RELEASE_RETRY_MAX_MS)) {
        const holding = handing;
        try {
          await letGo(holding);
          if (handing === holding) handing = null;
        } catch {
          await new Promise((resume) => setTimeout(resume, pause));
        }
      }
    },
    onTurn: (listener) => listen(turns, listener),
  };
}
