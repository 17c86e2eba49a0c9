// A sale completed just before the lane stopped (a power cut, a kill) may never have shown "Sale
// complete": nobody saw its receipt number or the change to give, and the cashier might ring it up
// again. Its checkpoint is kept until the next cashier is told, from what the sale itself stored.
import type { DatabaseClient } from "../../db/databaseClient";
import { andList } from "../../listText";
import { tenderWord } from "../tenderWords";

/** What the cashier is told of a completed sale: as "Sale complete" showed it. */
export interface CompletedSale {
  saleId: string;
  receiptNo: string;
  total: number;
  change: number;
  /** What paid it, in the order taken: the amount each tender covered. */
  paidBy: Array<{ tender: string; amount: number }>;
}

/** The completed sale `saleId` as stored, or null when it is not one (parked, suspended, never saved). */
export async function completedSale(db: DatabaseClient, saleId: string): Promise<CompletedSale | null> {
  const sale = await db.get<{ receipt_no: string; total: number; change_given: number }>(
    "SELECT receipt_no, total, change_given FROM sale WHERE id = ? AND status = 'completed'",
    [saleId],
  );
  if (!sale) return null;
  const payments = await db.all<{ tender: string; approved_amount: number }>(
    "SELECT tender, approved_amount FROM payment WHERE sale_id = ? AND approved_amount > 0 ORDER BY seq",
    [saleId],
  );
  return {
    saleId,
    receiptNo: sale.receipt_no,
    total: sale.total,
    change: sale.change_given,
    paidBy: payments.map((p) => ({ tender: p.tender, amount: p.approved_amount })),
  };
}

/**
 * One sentence and the change: "The last sale was completed before the restart: receipt …, total
 * GH₵12.50, paid by cash. Change to give: GH₵7.50." A sale paid in parts names each part's amount.
 */
export function completedText(sale: CompletedSale, when: string, fmt: (minor: number) => string): string {
  const one = sale.paidBy.length === 1;
  const tenders = sale.paidBy.map((p) => (one ? tenderWord(p.tender) : `${fmt(p.amount)} ${tenderWord(p.tender)}`));
  const paid = tenders.length > 0 ? `, paid by ${andList(tenders)}` : "";
  const change = sale.change > 0 ? `Change to give: ${fmt(sale.change)}.` : "Paid in full.";
  return `The last sale was completed ${when}: receipt ${sale.receiptNo}, total ${fmt(sale.total)}${paid}. ${change}`;
}
