import type {
  AdapterOutcome,
  ApprovedOutcome,
  CancelledOutcome,
  PaymentAdapter,
  PaymentProgress,
  PaymentRequest,
  PaymentState,
  PaymentTransition,
  SessionResult,
  StartOutcome,
} from "./paymentTypes";

export interface PaymentSessionDeps {
  adapter: PaymentAdapter;
  /** Journals a state change; the session waits for it before going on. */
  onTransition(transition: PaymentTransition): Promise<void>;
  onProgress?(progress: PaymentProgress): void;
  now?: () => number;
  sleep?: (ms: number) => Promise<void>;
  lookupBackoffMs?: readonly number[];
}

/** Why the session had to look the payment up instead of believing an answer. */
export type ReconcileCause = "timeout" | "transport_error" | "recovery" | "cancel_check";

export const DEFAULT_PAYMENT_TIMEOUT_MS = 120_000;
export const DEFAULT_LOOKUP_BACKOFF_MS: readonly number[] = [1000, 2000, 4000, 8000];

export const SESSION_MESSAGES = {
  unknown: "Payment result unknown. Do not retry the card; call a supervisor.",
  notCharged: "Payment did not go through.",
  autoReversed: "Approval was voided automatically.",
  reversalFailed: "Approval could not be voided. Call a supervisor.",
} as const;

const UNESTABLISHED_NOTE = "outcome not established; reconcile with processor before retrying";

const realSleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** Drives one electronic payment from the first provider call to a settled outcome; single use. */
export class PaymentSession {
  state: PaymentState | null = null;
  running = false;
  private contacted = false;
  private readonly now: () => number;
  private readonly sleep: (ms: number) => Promise<void>;
  private readonly backoff: readonly number[];

  constructor(
    readonly req: PaymentRequest,
    private readonly deps: PaymentSessionDeps,
  ) {
    this.now = deps.now ?? Date.now;
    this.sleep = deps.sleep ?? realSleep;
    this.backoff = deps.lookupBackoffMs ?? DEFAULT_LOOKUP_BACKOFF_MS;
  }

  get status(): PaymentState | null {
    return this.state;
  }

  /** False until the pending entry is journalled and the provider is about to be asked. */
  get providerContacted(): boolean {
    return this.contacted;
  }

  async run(): Promise<SessionResult> {
    if (this.running || this.state !== null) {
      throw new Error("session already used; create a new PaymentSession per payment");
    }
    this.running = true;
    try {
      const { adapter } = this.deps;
      await this.go("pending", { amount: this.req.amountMinor, tender: this.req.tender, provider: adapter.provider });
      this.contacted = true;
      const first = await this.startWithTimeout();
      if (typeof first === "string") {
        const deadline = this.lookupDeadline();
        await deadline.within(adapter.cancel(this.req).catch(() => undefined), undefined);
        return await this.reconcile(first, deadline);
      }
      return await this.settle(first);
    } finally {
      this.running = false;
    }
  }

  async recover(status: "pending" | "unknown"): Promise<SessionResult> {
    this.state = status;
    this.contacted = true;
    return this.reconcile("recovery", this.lookupDeadline());
  }

  async requestCancel(): Promise<void> {
    if (this.state !== "pending") return;
    await this.deps.adapter.cancel(this.req).catch(() => undefined);
  }

  private async go(to: PaymentState, payload: Record<string, unknown>): Promise<void> {
    const from = this.state;
    this.state = to;
    await this.deps.onTransition({ paymentId: this.req.paymentId, from, to, payload, at: this.now() });
  }

  /** The provider's answer, or the cause for looking it up instead. */
  private startWithTimeout(): Promise<StartOutcome | "timeout" | "transport_error"> {
    const abort = new AbortController();
    const timeoutMs = this.req.timeoutMs ?? DEFAULT_PAYMENT_TIMEOUT_MS;
    return new Promise((resolve) => {
      const timer = setTimeout(() => {
        abort.abort();
        resolve("timeout");
      }, timeoutMs);
      const finish = (answer: StartOutcome | "transport_error") => {
        clearTimeout(timer);
        if (answer === "transport_error") abort.abort();
        resolve(answer);
      };
      const onProgress = (p: PaymentProgress) => this.deps.onProgress?.(p);
      Promise.resolve()
        .then(() => this.deps.adapter.start(this.req, onProgress, abort.signal))
        .then(
        // An adapter that breaks the contract with a lookup-only answer has not told us anything.
        (outcome) => finish(isStartOutcome(outcome) ? outcome : "transport_error"),
        () => finish("transport_error"),
      );
    });
  }

  /**
   * The lookups that settle a payment take at most its time-out again, with the waits between
   * them: a provider that never answers them ends the payment "unknown" instead of holding the lane.
   */
  private lookupDeadline(): Deadline {
    return new Deadline((this.req.timeoutMs ?? DEFAULT_PAYMENT_TIMEOUT_MS) + this.backoff.reduce((sum, ms) => sum + ms, 0));
  }

  private async lookupUntilAnswer(deadline: Deadline): Promise<AdapterOutcome> {
    const unreachable: AdapterOutcome = { status: "unreachable" };
    let answer: AdapterOutcome = unreachable;
    try {
      for (let attempt = 0; attempt <= this.backoff.length && !deadline.passed; attempt++) {
        if (attempt > 0) await deadline.within(this.sleep(this.backoff[attempt - 1]!), undefined);
        if (deadline.passed) break;
        answer = await deadline.within(this.deps.adapter.lookup(this.req).catch(() => unreachable), unreachable);
        if (answer.status !== "unreachable") break;
      }
    } finally {
      deadline.end();
    }
    return answer;
  }

  private async reconcile(cause: ReconcileCause, deadline: Deadline): Promise<SessionResult> {
    const answer = await this.lookupUntilAnswer(deadline);
    if (answer.status === "unreachable") {
      await this.go("unknown", { cause, note: UNESTABLISHED_NOTE });
      return { status: "unknown", message: SESSION_MESSAGES.unknown };
    }
    if (answer.status === "not_found") {
      await this.go("cancelled", { cause, note: "terminal has no record; customer was not charged" });
      return { status: "cancelled", message: SESSION_MESSAGES.notCharged };
    }
    return this.settle(answer, cause);
  }

  private async settle(outcome: StartOutcome, via?: ReconcileCause): Promise<SessionResult> {
    const viaField = via === undefined ? {} : { via };
    if (outcome.status === "declined") {
      await this.go("declined", { code: outcome.code, message: outcome.message, ...viaField });
      return { status: "declined", declineCode: outcome.code, message: outcome.message };
    }
    if (outcome.status === "cancelled") {
      // A provider may still charge after a cancel (a phone prompt stays open), so only its
      // own record settles a cancel.
      if (via === undefined) return this.confirmCancel(outcome);
      await this.go("cancelled", { by: outcome.by, ...viaField });
      return { status: "cancelled", message: `Cancelled by ${outcome.by}` };
    }
    return this.settleApproval(outcome, viaField);
  }

  private async confirmCancel(outcome: CancelledOutcome): Promise<SessionResult> {
    const answer = await this.lookupUntilAnswer(this.lookupDeadline());
    if (answer.status === "approved") return this.settle(answer, "cancel_check");
    if (answer.status === "unreachable") {
      await this.go("unknown", { cause: "cancel_check", by: outcome.by, note: UNESTABLISHED_NOTE });
      return { status: "unknown", message: SESSION_MESSAGES.unknown };
    }
    await this.go("cancelled", { by: outcome.by, via: "cancel_check" });
    return { status: "cancelled", message: `Cancelled by ${outcome.by}` };
  }

  private async settleApproval(outcome: ApprovedOutcome, viaField: { via?: ReconcileCause }): Promise<SessionResult> {
    const expected = this.req.amountMinor + (this.req.cashbackMinor ?? 0);
    const approved = outcome.approvedAmountMinor;
    if (approved > expected) return this.autoReverse(outcome, "over_approval");
    if (approved < expected && !this.req.allowPartial) return this.autoReverse(outcome, "partial_not_allowed");
    if (approved < expected) {
      await this.go("partial", { approved, requested: expected, ref: outcome.processorRef, ...viaField });
      return {
        status: "partial",
        approval: outcome,
        message: `Approved ${approved} of ${expected}; collect the balance with another tender.`,
      };
    }
    await this.go("captured", { approved, ref: outcome.processorRef, standIn: outcome.standIn, ...viaField });
    return { status: "captured", approval: outcome };
  }

  private async autoReverse(approval: ApprovedOutcome, why: "over_approval" | "partial_not_allowed"): Promise<SessionResult> {
    const answer = await this.deps.adapter.reverse(this.req, approval.processorRef).catch(() => "failed" as const);
    if (answer === "reversed") {
      await this.go("reversed", { why, ref: approval.processorRef, approved: approval.approvedAmountMinor });
      return { status: "reversed", declineCode: why, message: SESSION_MESSAGES.autoReversed };
    }
    await this.go("unknown", { why, ref: approval.processorRef, note: "auto-reversal failed" });
    return { status: "unknown", approval, message: SESSION_MESSAGES.reversalFailed };
  }
}

/** A moment after which the session waits on the provider no more. */
class Deadline {
  passed = false;
  private readonly reached: Promise<void>;
  private stop: () => void = () => undefined;

  constructor(ms: number) {
    this.reached = new Promise((resolve) => {
      const timer = setTimeout(() => {
        this.passed = true;
        resolve();
      }, ms);
      this.stop = () => clearTimeout(timer);
    });
  }

  /** What `promise` answers, or `fallback` once the deadline has passed. */
  within<T>(promise: Promise<T>, fallback: T): Promise<T> {
    return Promise.race([promise, this.reached.then(() => fallback)]);
  }

  end(): void {
    this.stop();
  }
}

function isStartOutcome(outcome: AdapterOutcome): outcome is StartOutcome {
  return outcome.status === "approved" || outcome.status === "declined" || outcome.status === "cancelled";
}
