import type { SaveSaleOptions } from "../../db/laneRepository";
import type { FiscalQueue } from "../../fiscal/fiscalQueue";
import type { MarketProfile } from "../../pricing/market";
import { PRINTER_ERROR_TEXTS, type PrintResult } from "../../../host/printResult";
import type { Cart } from "../cart";
import { finaliseSale } from "../finaliseSale";
import type { FiscalRecord, SaleRecords } from "../records";
import type { SaleCompletionContext } from "../saleCompletionContext";
import type { ReceiptModel } from "../saleRecordTypes";
import type { TenderSet } from "../tenderSet";

export interface CompletionDeps {
  /** The next value of the "receipt" counter, committed at once. */
  nextReceiptSeq(): Promise<number>;
  market: MarketProfile;
  saveSale(records: SaleRecords, options?: SaveSaleOptions): Promise<void>;
  fiscal: FiscalQueue | null;
  /** The receipt as printer bytes: the lane's printer layout, with its width and logo. */
  layoutReceipt(model: ReceiptModel): Uint8Array;
  openDrawer(): Promise<PrintResult>;
  print(bytes: Uint8Array): Promise<PrintResult>;
}

export type CompletionContext = Omit<SaleCompletionContext, "receiptSeq">;

export interface CompletionOptions {
  openDrawer: boolean;
  headerNote?: string;
}

export type FiscalOutcome = "stamped" | "pending" | "rejected" | "none";

export interface CompletionResult {
  receiptNo: string;
  total: number;
  change: number;
  fiscal: FiscalOutcome;
  printed: boolean;
  printError?: string;
  bytes: Uint8Array;
  records: SaleRecords;
  model: ReceiptModel;
}

/** A paid sale recorded, stamped and printed: the one road from tender to receipt. */
export async function completeSale(
  cart: Cart,
  tender: TenderSet,
  deps: CompletionDeps,
  context: CompletionContext,
  options: CompletionOptions,
): Promise<CompletionResult> {
  const receiptSeq = await deps.nextReceiptSeq();
  const sale = finaliseSale(cart, tender, deps.market, { ...context, receiptSeq });
  const fiscal = deps.fiscal !== null && deps.market.fiscal.mode === "clearance" ? deps.fiscal : null;

  // The pending fiscal record goes into the sale's own batch: a sale saved without it would
  // never be stamped, and one saved with it is sent by the next flush whatever happens here.
  const pendingRecord = fiscal ? await fiscal.reserve(sale.fiscal) : null;
  await deps.saveSale(sale.records, pendingRecord ? { fiscalRecord: pendingRecord } : {});

  let status: FiscalOutcome = "none";
  let model: ReceiptModel;
  if (fiscal && pendingRecord) {
    const stamped = await submitOnce(fiscal, pendingRecord);
    status = stamped.status;
    model = sale.receipt(status === "stamped" ? (stamped.record.stamp ?? null) : null, stamped.record.receipt.counter);
  } else {
    model = sale.receipt(null, null);
  }
  if (options.headerNote !== undefined) model = { ...model, footerLines: [options.headerNote, ...context.footerLines] };

  const bytes = deps.layoutReceipt(model);
  if (options.openDrawer) await deps.openDrawer().catch(() => undefined);
  // A printer fault never undoes a recorded sale; the receipt can be printed again.
  const printed = await deps.print(bytes).catch((): PrintResult => ({ ok: false, reason: "error" }));
  return {
    receiptNo: sale.records.sale.receipt_no,
    total: tender.total,
    change: tender.change,
    fiscal: status,
    printed: printed.ok,
    ...(!printed.ok && { printError: PRINTER_ERROR_TEXTS[printed.reason] ?? printed.reason }),
    bytes,
    records: sale.records,
    model,
  };
}

/** The sale is already saved with its record: a failure from here on leaves it for the flush. */
export async function submitOnce(fiscal: FiscalQueue, record: FiscalRecord): Promise<{ status: FiscalOutcome; record: FiscalRecord }> {
  try {
    const result = await fiscal.submit(record);
    return { status: result.status === "deferred" ? "pending" : result.status, record: result.record };
  } catch {
    return { status: "pending", record };
  }
}
