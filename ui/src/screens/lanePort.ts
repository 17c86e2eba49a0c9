// The shell's port for the lane itself: which page of the lane sells. Declared beside the shell; the boot implements it.
import type { LaneLoss } from "../host/laneClaim";

export type { LaneLoss };

/** Where this page stands after a claim: it sells, or another page holds the lane. */
export type LaneStanding = "held" | "elsewhere";

/** A lane sells from one page at a time; a page takes the lane before its cashier sells. */
export interface LanePort {
  /**
   * Takes the lane for the signed-in cashier, or with `take` takes it from the page that holds it.
   * Rejects with the reason when what the last page left could not be settled.
   */
  claim(employeeId: string, take: boolean): Promise<LaneStanding>;
  /** Runs when this page stops selling; answers the unsubscribe. */
  onLost(listener: (why: LaneLoss) => void): () => void;
}
