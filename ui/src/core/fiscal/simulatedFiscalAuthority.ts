import { systemClock, type Clock } from "../db/hlc";
import type { AuthorityOutcome, FiscalAuthority, NumberedDocument } from "./fiscalTypes";

// Where a customer would check a simulated stamp; nothing answers there.
const VERIFY_BASE = "https://verify.evat-sim.invalid";
/**
 * How many stamped documents `received` keeps, newest last. A demo or training lane runs for
 * weeks: every sale's document kept here was memory the page never got back.
 */
export const RECEIVED_KEPT = 100;

/** The stand-in for the tax authority on demo and training lanes. */
export class SimulatedFiscalAuthority implements FiscalAuthority {
  readonly authority = "SIM";
  online = true;
  rejectNext: { code: string; message: string } | null = null;
  readonly received: NumberedDocument[] = [];

  constructor(private readonly now: Clock = systemClock) {}

  async submit(document: NumberedDocument): Promise<AuthorityOutcome> {
    if (!this.online) return { status: "unreachable" };
    if (this.rejectNext) {
      const { code, message } = this.rejectNext;
      this.rejectNext = null;
      return { status: "rejected", code, message };
    }
    this.received.push(document);
    if (this.received.length > RECEIVED_KEPT) this.received.splice(0, this.received.length - RECEIVED_KEPT);
    const { deviceId, counter } = document;
    return {
      status: "stamped",
      stamp: {
        authority: this.authority,
        sdcId: `SDC-${deviceId}-${counter}`,
        signature: `sig${counter}`,
        qrPayload: `${VERIFY_BASE}/${encodeURIComponent(deviceId)}/${counter}`,
        stampedAt: this.now(),
      },
    };
  }
}
