import type { AdapterOutcome, ApprovedOutcome, PaymentAdapter, PaymentRequest, ReverseAnswer, StartOutcome } from "../paymentTypes";

/** What `start` does: answer, reject, or wait until aborted. */
export type StartScript = StartOutcome | "reject" | "silent" | ((req: PaymentRequest) => Promise<StartOutcome>);

/** A payment adapter that answers from a script, for driving sessions through every path. */
export class ScriptedAdapter implements PaymentAdapter {
  readonly provider = "scripted";
  calls: string[] = [];
  lookups: AdapterOutcome[];
  reverseAnswer: ReverseAnswer | "reject";

  constructor(
    private readonly startScript: StartScript,
    options: { lookups?: AdapterOutcome[]; reverse?: ReverseAnswer | "reject" } = {},
  ) {
    this.lookups = options.lookups ?? [];
    this.reverseAnswer = options.reverse ?? "reversed";
  }

  start(req: PaymentRequest, _progress: unknown, signal: AbortSignal): Promise<AdapterOutcome> {
    this.calls.push("start");
    const script = this.startScript;
    if (script === "reject") return Promise.reject(new Error("provider unreachable"));
    if (script === "silent") {
      return new Promise((_, reject) => signal.addEventListener("abort", () => reject(new Error("aborted"))));
    }
    if (typeof script === "function") return script(req);
    return Promise.resolve(script);
  }

  async cancel(): Promise<void> {
    this.calls.push("cancel");
  }

  /** Answers the scripted lookups in turn, then "unreachable". */
  async lookup(): Promise<AdapterOutcome> {
    this.calls.push("lookup");
    return this.lookups.shift() ?? { status: "unreachable" };
  }

  async reverse(): Promise<ReverseAnswer> {
    this.calls.push("reverse");
    if (this.reverseAnswer === "reject") throw new Error("provider unreachable");
    return this.reverseAnswer;
  }
}

export function approval(amount: number, over: Partial<ApprovedOutcome> = {}): ApprovedOutcome {
  return { status: "approved", approvedAmountMinor: amount, processorRef: "REF-1", standIn: false, receiptLines: ["APPROVED"], ...over };
}
