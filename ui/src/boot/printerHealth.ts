// The printer's one state, for the status bar's chip and the log. A link that comes up proves
// nothing: an address where something else takes the connection and resets it gives links that
// come up and drop again for ever, and a printer that takes the connection and never answers keeps
// its link open. The printer counts as there once it answers on its link: the status the lane asks
// for as the link comes up (and again, while it stays up and unanswered), or a print's. Until then
// its chip stays down, and its loss is one line in the log however often the link drops again.
import { errorText } from "../core/errorText";
import { backoffMs } from "../devices/reconnectingTransport";
import { Subscribers } from "../devices/subscribers";
import { PRINTER_ERROR_TEXTS, type PrintFailure, type PrintResult } from "../host/printResult";
import type { ChipState } from "../lane/laneTypes";
import { linkLost, openFailed, type DeviceLines, type WatchedLink } from "./deviceLog";

/** A printer the cashier can put right at the counter is "Check"; one that does not print is "Down". */
const CHIP_OF_FAILURE: Record<PrintFailure, ChipState> = {
  paper_out: "warn",
  cover_open: "warn",
  offline: "down",
  no_response: "down",
  write_failed: "down",
  error: "down",
  no_printer: "off",
};

/** Refusals that only come from the printer's own status answer: it is there. */
const ANSWERED: ReadonlySet<PrintFailure> = new Set(["paper_out", "cover_open", "offline"]);
/** Failed prints that the printer may have left unanswered on a link that is still up. */
const UNANSWERED: ReadonlySet<PrintFailure> = new Set(["no_response", "error"]);

/** What a failed print is, for the log, while the printer is not answering: the outage's, one line for all. */
const IN_OUTAGE = "outage";

/** Asks the printer whether it would take a receipt: why not, or null; fails when it does not answer. */
export type AskPrinter = () => Promise<PrintFailure | null>;

export class PrinterHealth {
  private current: ChipState;
  private readonly subs = new Subscribers<[ChipState]>();
  /** The printer has answered on the link that is up now. */
  private answering = false;
  /** The log says the printer is gone and does not yet say it is back. */
  private outage = false;
  /** The failed print the log said last, until a print goes out or the outage it belonged to ends. */
  private printFault: string | null = null;
  private asking = false;
  /** The link came up again while the printer was being asked: the answer may be the old link's. */
  private askAgain = false;
  /** Questions in a row left unanswered on the link that is up, and the timer of the next one. */
  private unanswered = 0;
  private askingLater: (() => void) | null = null;

  /**
   * `ask` is null for a printer that cannot be asked: for it a link that comes up is all there is.
   * `after` runs a function once after a time, and answers its cancel.
   */
  constructor(
    private readonly link: WatchedLink,
    private readonly ask: AskPrinter | null,
    private readonly line: DeviceLines,
    private readonly after: (ms: number, fn: () => void) => () => void,
  ) {
    this.current = link.isOpen ? "ok" : "down";
    link.onFailedOpen((e) => this.lost(openFailed(e)));
    link.onClose((reason) => this.lost(linkLost(reason)));
    link.onStatus((up) => {
      if (up) void this.check();
    });
  }

  get state(): ChipState {
    return this.current;
  }

  /** Records what a print answered and answers it unchanged. */
  printed(result: PrintResult): PrintResult {
    if (result.ok) {
      if (this.printFault !== null) {
        this.printFault = null;
        this.outage = false;
        this.line("INFO", "printing again");
      }
      this.answered(null);
      return result;
    }
    if (ANSWERED.has(result.reason)) this.answered(result.reason);
    else this.set(CHIP_OF_FAILURE[result.reason]);
    if (UNANSWERED.has(result.reason)) this.askLater();
    const fault = this.answering ? result.reason : IN_OUTAGE;
    if (fault !== this.printFault) {
      this.printFault = fault;
      this.line("WARN", `a print failed: ${PRINTER_ERROR_TEXTS[result.reason]}`);
    }
    return result;
  }

  onChange(fn: (state: ChipState) => void): () => void {
    return this.subs.add(fn);
  }

  /** Asks the printer on a link that came up, one question at a time. */
  private async check(): Promise<void> {
    this.stopAsking();
    if (!this.ask) return this.answered(null);
    if (this.asking) {
      this.askAgain = true;
      return;
    }
    this.asking = true;
    let answer: { refusal: PrintFailure | null } | { silence: unknown };
    try {
      answer = { refusal: await this.ask() };
    } catch (e) {
      answer = { silence: e };
    }
    this.asking = false;
    const again = this.askAgain;
    this.askAgain = false;
    // A link lost meanwhile is in the log already; the next one is asked when it comes up.
    if (!this.link.isOpen) return;
    if (again) return this.check();
    if ("refusal" in answer) return this.answered(answer.refusal);
    this.set("down");
    // One line for the silence: a lost link or a failed print may have said so already.
    if (!this.outage && this.printFault === null) {
      this.outage = true;
      this.line("WARN", `not answering (${errorText(answer.silence)}); the lane keeps asking`);
    }
    this.askLater();
  }

  /** A link that stays up and unanswered is asked again, less and less often, as a link that fails to open is tried. */
  private askLater(): void {
    if (!this.ask || !this.link.isOpen || this.askingLater) return;
    this.askingLater = this.after(backoffMs(this.unanswered++), () => {
      this.askingLater = null;
      void this.check();
    });
  }

  private stopAsking(): void {
    this.askingLater?.();
    this.askingLater = null;
  }

  /** The printer answered: ready, or why it takes no receipt. */
  private answered(refusal: PrintFailure | null): void {
    this.answering = true;
    this.unanswered = 0;
    this.stopAsking();
    if (this.printFault === IN_OUTAGE) this.printFault = null;
    if (this.outage) {
      this.outage = false;
      this.line("INFO", "connected");
    }
    this.set(refusal ? CHIP_OF_FAILURE[refusal] : "ok");
  }

  /** The link is gone: the next one is asked as it comes up. */
  private lost(text: string): void {
    this.stopAsking();
    this.unanswered = 0;
    this.answering = false;
    this.set("down");
    if (this.outage) return;
    this.outage = true;
    this.line("WARN", text);
  }

  private set(state: ChipState): void {
    if (state === this.current) return;
    this.current = state;
    this.subs.emit(state);
  }
}
