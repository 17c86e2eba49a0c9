import type { LaneClaim, LaneLoss } from "../../host/laneClaim";
import type { RecoveredFrom } from "../../core/sale/recovery/recoverLane";
import type { LanePort, LaneStanding } from "../../screens/lanePort";

export interface LaneSeatDeps {
  claim: LaneClaim;
  /** Recovery: settles the sale and the payments that the lane's last run or its last selling page left. */
  recover(from: RecoveredFrom): Promise<void>;
  /** Gives the restored sale to the cashier who now sells when it is theirs, or keeps it for its own. */
  handOver(employeeId: string): Promise<void>;
  /**
   * Stops this page's sale for good and resolves once nothing on the page works on it any more;
   * `taken`: the lane goes to another live page, which settles what the sale then holds.
   */
  stopSelling(taken: boolean): Promise<void>;
}

/**
 * This page's seat on the lane. Recovery runs when the page takes a lane whose last selling
 * page went or handed it over (or that nobody held since the start), before anyone sells on it,
 * and again at the next claim while it has not got through. A page asked for the lane stops its
 * sale and lets go only once its payment under way has finished. Claims and the letting go run
 * one at a time, so a double press recovers once and a claim waits for the letting go.
 */
export class LaneSeat implements LanePort {
  private recoveryDue: RecoveredFrom | null = null;
  private keepDue: (() => Promise<void>) | null = null;
  private queue: Promise<unknown> = Promise.resolve();

  constructor(private readonly deps: LaneSeatDeps) {}

  /** Takes the lane with nobody signed in yet (the window, as it loads). */
  take(take: boolean): Promise<LaneStanding> {
    return this.inTurn(() => this.taken(take));
  }

  claim(employeeId: string, take: boolean): Promise<LaneStanding> {
    return this.inTurn(async () => {
      await this.keptNow();
      const standing = await this.taken(take);
      if (standing === "held") await this.deps.handOver(employeeId);
      return standing;
    });
  }

  onLost(listener: Parameters<LanePort["onLost"]>[0]): () => void {
    return this.deps.claim.onLost(listener);
  }

  onTurn(listener: Parameters<LanePort["onTurn"]>[0]): () => void {
    return this.deps.claim.onTurn(listener);
  }

  /**
   * The cashier who sold here left the lane with a sale open: `keep` puts it aside for them. No
   * claim sells here before it is done; one that fails is tried again at the next claim, which
   * fails with it, so nobody's sale takes the place of one not yet kept.
   */
  keepSale(keep: () => Promise<void>): void {
    this.keepDue = keep;
    void this.inTurn(() => this.keptNow()).catch(() => undefined);
  }

  /** This page lost the lane: its sale stops at once, and after a take-over the lane is let go of. */
  lost(why: LaneLoss): void {
    const stopped = this.deps.stopSelling(why === "taken");
    void this.inTurn(async () => {
      await stopped.catch(() => undefined);
      if (why === "taken") await this.deps.claim.release();
    }).catch(() => undefined);
  }

  private async taken(take: boolean): Promise<LaneStanding> {
    const grant = await this.deps.claim.claim(take);
    if (!grant.granted) return grant.waiting ? "waiting" : "elsewhere";
    if (grant.recover !== "none") this.recoveryDue = grant.recover;
    if (this.recoveryDue) {
      await this.deps.recover(this.recoveryDue);
      this.recoveryDue = null;
    }
    return "held";
  }

  private async keptNow(): Promise<void> {
    const keep = this.keepDue;
    if (!keep) return;
    await keep();
    if (this.keepDue === keep) this.keepDue = null;
  }

  private inTurn<T>(fn: () => Promise<T>): Promise<T> {
    const run = this.queue.then(fn);
    this.queue = run.catch(() => undefined);
    return run;
  }
}
