import type { LaneClaim } from "../../host/laneClaim";
import type { LanePort, LaneStanding } from "../../screens/lanePort";

export interface LaneSeatDeps {
  claim: LaneClaim;
  /** Start-up recovery: settles the sale and the payments that the page that sold before left. */
  recover(): Promise<void>;
  /** Gives the restored sale to the cashier who now sells when it is theirs, or keeps it for its own. */
  handOver(employeeId: string): Promise<void>;
}

/**
 * This page's seat on the lane. Recovery runs when the page takes a lane whose last selling
 * page went without finishing, before anyone sells on it, and again at the next claim while it
 * has not got through. Claims run one at a time, so a double press recovers once.
 */
export class LaneSeat implements LanePort {
  private recoveryDue = false;
  private queue: Promise<unknown> = Promise.resolve();

  constructor(private readonly deps: LaneSeatDeps) {}

  /** Takes the lane with nobody signed in yet (the window, as it loads); false while another page holds it. */
  take(take: boolean): Promise<boolean> {
    return this.inTurn(() => this.taken(take));
  }

  claim(employeeId: string, take: boolean): Promise<LaneStanding> {
    return this.inTurn(async () => {
      if (!(await this.taken(take))) return "elsewhere";
      await this.deps.handOver(employeeId);
      return "held";
    });
  }

  onLost(listener: Parameters<LanePort["onLost"]>[0]): () => void {
    return this.deps.claim.onLost(listener);
  }

  private async taken(take: boolean): Promise<boolean> {
    const grant = await this.deps.claim.claim(take);
    if (!grant.granted) return false;
    if (grant.recover) this.recoveryDue = true;
    if (this.recoveryDue) {
      await this.deps.recover();
      this.recoveryDue = false;
    }
    return true;
  }

  private inTurn<T>(fn: () => Promise<T>): Promise<T> {
    const run = this.queue.then(fn);
    this.queue = run.catch(() => undefined);
    return run;
  }
}
