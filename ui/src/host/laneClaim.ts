import type { DevPageSession } from "./devPage";
import { postJson } from "./devHttp";

/**
 * The host's answer to a page that would sell. `recover`: the page that sold before went without
 * finishing (or none has sold since the lane started), so its sale and payments wait to be settled.
 */
export type LaneGrant = { granted: true; recover: boolean } | { granted: false };

/** Why a page stopped holding the lane: another page took it, or the page's link to the host ended. */
export type LaneLoss = "taken" | "ended";

/** Which page sells on the lane, held by the host so that no page's memory decides it. */
export interface LaneClaim {
  /** The page is the lane's only selling page (the window): it holds the lane from its load. */
  readonly sole: boolean;
  /** Asks for the lane; `take` takes it from the page that holds it, which then stops selling. */
  claim(take: boolean): Promise<LaneGrant>;
  /** Runs when this page loses the lane it held; answers the unsubscribe. */
  onLost(listener: (why: LaneLoss) => void): () => void;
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
      const recover = !claimed;
      claimed = true;
      return { granted: true, recover };
    },
    onLost: () => () => undefined,
  };
}

/** A page of the development server: the server grants the lane to one of its pages at a time. */
export function devLaneClaim(page: DevPageSession, token: string, base = ""): LaneClaim {
  const lost = new Set<(why: LaneLoss) => void>();
  // The holding this page has, by the server's term; null while it holds none.
  let term: number | null = null;
  // The newest holding another page took from this one: its loss may be told before the grant's answer arrives.
  let lastTaken = 0;
  const lose = (why: LaneLoss) => {
    term = null;
    for (const listener of [...lost]) listener(why);
  };
  page.onEvent((event) => {
    if (event.lane !== "taken" || typeof event.term !== "number") return;
    lastTaken = Math.max(lastTaken, event.term);
    // A loss told late, after this page took the lane again, is of a holding that is over.
    if (event.term === term) lose("taken");
  });
  page.onEnded(() => {
    if (term !== null) lose("ended");
  });
  return {
    sole: false,
    async claim(take) {
      const id = await page.id();
      const answer = await postJson<{ granted: boolean; recover?: boolean; term?: number }>(base, "/api/page/claim", token, { take }, { "x-pos-page": id });
      if (!answer.granted || typeof answer.term !== "number" || answer.term <= lastTaken) return { granted: false };
      term = answer.term;
      return { granted: true, recover: answer.recover === true };
    },
    onLost(listener) {
      lost.add(listener);
      return () => void lost.delete(listener);
    },
  };
}
