import type { MarketProfile } from "../pricing/market";
import type { PromotionApplication } from "../pricing/promotionEngine";
import type { TaxSummaryRow } from "../tax/taxEngine";
import type { CartLine, LineTotals } from "./cartTypes";
import type { SaleCompletionContext } from "./saleCompletionContext";
import type { SaleContext } from "./saleContext";
import type { FiscalStamp, ReceiptFiscalBlock, ReceiptModel, ReceiptPayment } from "./saleRecordTypes";
import type { TenderLine } from "./tenderTypes";

/** What a receipt is made of, captured when the sale is finalised. */
export interface ReceiptInput {
  receiptNo: string;
  lines: Array<{ line: CartLine; totals: LineTotals }>;
  totals: { subtotal: number; discountTotal: number; taxSummary: TaxSummaryRow[]; promoApplications: PromotionApplication[] };
  tender: { rounding: number; total: number; change: number; credited: TenderLine[] };
}

export function buildReceipt(
  input: ReceiptInput,
  market: MarketProfile,
  context: SaleCompletionContext,
  stamp: FiscalStamp | null,
  counter: number | null,
): ReceiptModel {
  const classLabel = (taxClass: string) => market.tax.classes[taxClass]?.label;
  const fiscal = fiscalBlock(market, context, stamp, counter);
  return structuredClone({
    store: {
      name: context.storeName,
      addressLines: context.storeAddress,
      ...(context.sellerTaxId !== "" && { taxId: `TIN ${context.sellerTaxId}` }),
      ...(context.storePhone !== "" && { phone: context.storePhone }),
    },
    receiptNo: input.receiptNo,
    terminalCode: context.terminalCode,
    cashierName: context.cashierName,
    completedAt: context.completedAt,
    timezone: market.timezone,
    currency: market.currency,
    locale: market.locale,
    kind: "sale" as const,
    lines: input.lines.map(({ line, totals }) => {
      const taxCode = classLabel(line.taxClass);
      return {
        description: line.receiptName,
        qtyMilli: line.qtyMilli,
        sellUnit: line.fixedAmount !== undefined ? "each" : line.sellUnit,
        unitPrice: line.unitPrice,
        amount: totals.extended,
        discounts: totals.discounts.map((d) => ({ label: d.label, amount: d.amount })),
        ...(taxCode !== undefined && taxCode !== "" && { taxCode }),
      };
    }),
    subtotal: input.totals.subtotal,
    discountTotal: input.totals.discountTotal,
    taxes: input.totals.taxSummary
      .filter((row) => row.componentCode !== null)
      .map((row) => ({
        code: classLabel(row.taxClass) || row.taxClass,
        name: row.name,
        ratePpm: row.ratePpm,
        taxable: row.taxable,
        amount: row.amount,
      })),
    taxInclusive: market.tax.pricesIncludeTax,
    roundingAdj: input.tender.rounding,
    total: input.tender.total,
    payments: input.tender.credited.map((t) => receiptPayment(t, market)),
    change: input.tender.change,
    savingsTotal: input.totals.promoApplications.reduce((sum, a) => sum + a.savings, 0),
    footerLines: context.footerLines,
    ...(context.digitalReceiptBaseUrl !== undefined && { digitalReceiptUrl: `${context.digitalReceiptBaseUrl}/${input.receiptNo}` }),
    training: context.training,
    ...(context.buyer !== undefined && { buyer: context.buyer }),
    ...(fiscal !== undefined && { fiscal }),
  });
}

function receiptPayment(t: TenderLine, market: MarketProfile): ReceiptPayment {
  return {
    label: market.tenders.find((spec) => spec.kind === t.kind)?.label ?? t.kind,
    amount: t.kind === "cash" ? (t.tendered ?? t.amount) : t.amount,
    ...(t.panLast4 !== undefined && { panLast4: t.panLast4 }),
    ...(t.authCode !== undefined && { authCode: t.authCode }),
    ...(t.receiptLines !== undefined && { emvLines: t.receiptLines }),
  };
}

/** The receipt's stamp block, or the pending block while stamping is on and no stamp came back. */
export function fiscalBlock(market: MarketProfile, context: Pick<SaleContext, "fiscalDeviceId">, stamp: FiscalStamp | null, counter: number | null): ReceiptFiscalBlock | undefined {
  if (stamp) {
    return {
      authority: market.fiscal.authority || stamp.authority,
      sdcId: stamp.sdcId,
      signature: stamp.signature,
      qrPayload: stamp.qrPayload,
      stampedAt: stamp.stampedAt,
      counter,
      deviceId: context.fiscalDeviceId,
      pending: false,
    };
  }
  if (market.fiscal.mode === "clearance") {
    return { authority: market.fiscal.authority || "", counter, deviceId: context.fiscalDeviceId, pending: true };
  }
  return undefined;
}
