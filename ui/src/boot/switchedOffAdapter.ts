import type { AdapterOutcome, PaymentAdapter, ReverseAnswer } from "../core/sale/paymentTypes";

/** Stands in for a payment integration that is switched off on this lane; it has no refunds. */
export class SwitchedOffAdapter implements PaymentAdapter {
  constructor(readonly provider: string) {}

  async start(): Promise<AdapterOutcome> {
    return { status: "declined", code: "OFF", message: `${this.provider} is switched off on this till` };
  }

  async cancel(): Promise<void> {}

  async lookup(): Promise<AdapterOutcome> {
    return { status: "unreachable" };
  }

  async reverse(): Promise<ReverseAnswer> {
    return "failed";
  }
}
