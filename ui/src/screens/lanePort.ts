// The shell's port for the lane itself: which page of the lane sells. Declared beside the shell; the boot implements it.
import type { LaneLoss, LaneTurn } from "../host/laneClaim";

export type { LaneLoss, LaneTurn };

/**
 * Where this page stands after a claim: it sells, another page holds the lane, or the page that
 * holds it was asked to hand it over to this one and has not yet.
 */
export type LaneStanding = "held" | "elsewhere" | "waiting";

/** A lane sells from one page at a time; a page takes the lane before its cashier sells. */
export interface LanePort {
  /**
   * Takes the lane for the signed-in cashier, or with `take` asks the page that holds it to hand
   * it over. Rejects with the reason when what the last page left could not be settled.
   */
  claim(employeeId: string, take: boolean): Promise<LaneStanding>;
  /** Runs when this page stops selling; answers the unsubscribe. */
  onLost(listener: (why: LaneLoss) => void): () => void;
  /** Runs when the lane this page waits for is free to take ("free"), or another page asked for it since ("passed"). */
  onTurn(listener: (turn: LaneTurn) => void): () => void;
}
