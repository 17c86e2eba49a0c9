import { EscPosBuilder } from "./escPosBuilder";
import type { PrintFailure, PrintResult } from "../host/printResult";
import {
  decodePrinterStatus,
  isStatusByte,
  REQ_OFFLINE_CAUSE,
  REQ_PAPER_STATUS,
  REQ_PRINTER_STATUS,
  type PrinterStatus,
} from "./printerStatus";
import { readExactly } from "./readExactly";
import { TransportTimeoutError, type Transport } from "./transport";

export interface PrinterOptions {
  statusTimeoutMs: number;
  supportsStatus: boolean;
  drawerOpenWhenHigh: boolean;
}

/** Why a printer in this state takes no receipt, or null when it takes one; the paper running low never stops it. */
export function refusalOf(status: PrinterStatus): PrintFailure | null {
  if (status.paperOut) return "paper_out";
  if (status.coverOpen) return "cover_open";
  if (status.error) return "error";
  if (!status.online) return "offline";
  return null;
}

const PRINTER_DEFAULTS: PrinterOptions = { statusTimeoutMs: 800, supportsStatus: true, drawerOpenWhenHigh: false };
const PIECE_BYTES = 4096;

/** One ESC/POS receipt printer with its cash drawer; operations run strictly one at a time. */
export class EscPosPrinter {
  readonly o: PrinterOptions;
  private chain: Promise<unknown> = Promise.resolve();

  constructor(
    readonly t: Transport,
    options: Partial<PrinterOptions> = {},
  ) {
    this.o = { ...PRINTER_DEFAULTS, ...options };
  }

  print(bytes: Uint8Array): Promise<PrintResult> {
    return this.exclusive(async () => {
      if (this.o.supportsStatus) {
        let status: PrinterStatus;
        try {
          status = await this.statusUnlocked();
        } catch (e) {
          return { ok: false, reason: e instanceof TransportTimeoutError ? "no_response" : "error" };
        }
        const refusal = refusalOf(status);
        if (refusal) return { ok: false, reason: refusal };
      }
      try {
        for (let at = 0; at < bytes.length; at += PIECE_BYTES) await this.t.write(bytes.subarray(at, at + PIECE_BYTES));
      } catch {
        return { ok: false, reason: "write_failed" };
      }
      return { ok: true };
    });
  }

  openDrawer(pin = 2): Promise<PrintResult> {
    return this.exclusive(async () => {
      try {
        await this.t.write(new EscPosBuilder().drawerKick(pin).bytes());
        return { ok: true };
      } catch {
        return { ok: false, reason: "write_failed" };
      }
    });
  }

  status(): Promise<PrinterStatus> {
    return this.exclusive(() => this.statusUnlocked());
  }

  async isDrawerOpen(): Promise<boolean> {
    return (await this.status()).drawerSensorHigh === this.o.drawerOpenWhenHigh;
  }

  private exclusive<T>(operation: () => Promise<T>): Promise<T> {
    const run = this.chain.then(operation, operation);
    this.chain = run.catch(() => undefined);
    return run;
  }

  private async query(request: Uint8Array): Promise<number> {
    // Armed before the write, so an answer that comes back during the write is not missed.
    const answer = readExactly(this.t, 1, this.o.statusTimeoutMs);
    try {
      await this.t.write(request);
    } catch (e) {
      answer.catch(() => undefined);
      throw e;
    }
    const [b] = await answer;
    if (b === undefined || !isStatusByte(b)) throw new Error("invalid status byte");
    return b;
  }

  private async statusUnlocked(): Promise<PrinterStatus> {
    const s1 = await this.query(REQ_PRINTER_STATUS);
    const s2 = await this.query(REQ_OFFLINE_CAUSE);
    const s4 = await this.query(REQ_PAPER_STATUS);
    return decodePrinterStatus(s1, s2, s4);
  }
}
