import { systemClock, type Clock } from "./clock";
import type { MobileMoneyGateway, MomoStatus, RequestToPay } from "./mobileMoneyGateway";

export type DemoMomoMode = "approve" | "decline" | "silent";

/** The customer answers on their phone 3.5 s after the request. */
const ANSWER_AFTER_MS = 3500;

/** A mobile-money provider whose customer approves, declines or stays silent as the demo tools choose. */
export class DemoMobileMoneyGateway implements MobileMoneyGateway {
  mode: DemoMomoMode = "approve";
  private readonly reqs = new Map<string, { at: number; amount: number; mode: DemoMomoMode }>();

  constructor(private readonly now: Clock = systemClock) {}

  async requestToPay(r: RequestToPay): Promise<void> {
    this.reqs.set(r.reference, { at: this.now(), amount: r.amountMinor, mode: this.mode });
  }

  async status(reference: string): Promise<MomoStatus | null> {
    const req = this.reqs.get(reference);
    if (!req) return null;
    if (req.mode === "silent" || this.now() - req.at < ANSWER_AFTER_MS) return { state: "pending" };
    if (req.mode === "decline")
      return { state: "failed", reason: "Customer did not approve / insufficient balance", code: "PAYER_DECLINED" };
    return { state: "successful", amountMinor: req.amount, providerRef: `MP${reference.slice(-8).toUpperCase()}` };
  }

  async refund(): Promise<string> {
    return "ok";
  }
}
