// The printer's one state, for the status bar's chip and the log: its link going up and down, and
// what each print answered. A printer that takes the connection but never answers keeps its link
// open; only the print tells that it is not working, and the chip must say the same as the sale did.
import { Subscribers } from "../devices/subscribers";
import { PRINTER_ERROR_TEXTS, type PrintResult } from "../host/printResult";
import type { ChipState } from "../lane/laneTypes";
import type { DeviceLog } from "./deviceLog";

/** A printer the cashier can put right at the counter is "Check"; one that does not print is "Down". */
const CHIP_OF_FAILURE: Record<Exclude<PrintResult, { ok: true }>["reason"], ChipState> = {
  paper_out: "warn",
  cover_open: "warn",
  offline: "down",
  no_response: "down",
  write_failed: "down",
  error: "down",
  no_printer: "off",
};

export interface PrinterLinkStatus {
  readonly isOpen: boolean;
  onStatus(fn: (up: boolean) => void): () => void;
}

export class PrinterHealth {
  private current: ChipState;
  private readonly subs = new Subscribers<[ChipState]>();

  constructor(
    private readonly link: PrinterLinkStatus,
    private readonly log: DeviceLog,
  ) {
    this.current = link.isOpen ? "ok" : "down";
    link.onStatus((up) => this.set(up ? "ok" : "down"));
  }

  get state(): ChipState {
    return this.current;
  }

  /** Records what a print answered and answers it unchanged. */
  printed(result: PrintResult): PrintResult {
    this.set(result.ok ? "ok" : CHIP_OF_FAILURE[result.reason]);
    if (result.ok) {
      this.log.working("printing again");
      return result;
    }
    // A print refused while the link is down, or cut by its loss, is the link's own fault: the
    // log has it already, or is about to.
    const fault = this.link.isOpen && result.reason !== "write_failed" ? result.reason : "down";
    this.log.failed(fault, `a print failed: ${PRINTER_ERROR_TEXTS[result.reason]}`);
    return result;
  }

  onChange(fn: (state: ChipState) => void): () => void {
    return this.subs.add(fn);
  }

  private set(state: ChipState): void {
    if (state === this.current) return;
    this.current = state;
    this.subs.emit(state);
  }
}
