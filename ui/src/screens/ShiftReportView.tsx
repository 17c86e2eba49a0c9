import type { ReactNode } from "react";
import type { ShiftReport } from "../core/till/shiftReport";

function Row({ label, value, strong }: { label: ReactNode; value: ReactNode; strong?: boolean }) {
  return (
    <div className={strong ? "report-row strong" : "report-row"}>
      <span>{label}</span>
      <span>{value}</span>
    </div>
  );
}

const percent = (ppm: number) => String(ppm / 10_000);

/** "Z report No. 00003", "X report 2 (no reset)". */
export const reportTitle = (r: Pick<ShiftReport, "kind" | "number">): string =>
  r.kind === "Z" ? `Z report No. ${String(r.number).padStart(5, "0")}` : `X report ${r.number} (no reset)`;

/** An X or Z report as the cashier reads it on screen. */
export function ShiftReportView({ r, fmt }: { r: ShiftReport; fmt(minor: number): string }) {
  const c = r.cash;
  const title = reportTitle(r);
  const variance = c.variance ?? 0;
  return (
    <section className="report" aria-label={`${r.kind} report`}>
      <h3>
        {title} · {r.businessDate}
      </h3>
      <h4>Sales</h4>
      <Row label="Transactions" value={r.sales.count} />
      <Row label="Items sold" value={r.sales.items} />
      <Row label="Gross sales" value={fmt(r.sales.gross)} />
      <Row label="Discounts" value={fmt(-r.sales.discounts)} />
      <Row label="Net sales" value={fmt(r.sales.net)} strong />
      <Row label="Average basket" value={fmt(r.sales.averageBasket)} />
      {r.refunds.count > 0 && (
        <>
          <h4>Refunds</h4>
          <Row label={`Refunds (${r.refunds.count})`} value={fmt(-r.refunds.amount)} />
          {r.refunds.retained !== 0 && <Row label="Fees kept" value={fmt(r.refunds.retained)} />}
        </>
      )}
      <h4>Payments</h4>
      {r.tenders.length === 0 && <Row label="None" value="" />}
      {r.tenders.map((t) => (
        <Row key={t.tender} label={`${t.tender.replace("_", " ")} (${t.count})`} value={fmt(t.amount)} />
      ))}
      <h4>Tax included</h4>
      {r.taxes
        .filter((t) => t.ratePpm > 0)
        .map((t) => (
          <Row key={t.taxRateId} label={`${t.name} ${percent(t.ratePpm)}%`} value={fmt(t.amount)} />
        ))}
      <h4>Cash drawer</h4>
      <Row label="Opening float" value={fmt(c.openingFloat)} />
      <Row label="+ Cash sales" value={fmt(c.cashSales)} />
      {c.cashRefunds !== 0 && <Row label="− Cash refunds" value={fmt(c.cashRefunds)} />}
      {c.paidIn !== 0 && <Row label="+ Paid in" value={fmt(c.paidIn)} />}
      {c.paidOut !== 0 && <Row label="− Paid out" value={fmt(c.paidOut)} />}
      {c.drops !== 0 && <Row label="− Cash drops" value={fmt(c.drops)} />}
      {c.pickups !== 0 && <Row label="− Pick-ups" value={fmt(c.pickups)} />}
      <Row label="Expected in drawer" value={fmt(c.expected)} strong />
      {c.counted !== undefined && (
        <>
          <Row label="Counted" value={fmt(c.counted)} />
          <Row label={variance < 0 ? "Short" : variance > 0 ? "Over" : "Variance"} value={fmt(variance)} strong />
        </>
      )}
      <h4>Exceptions</h4>
      <Row label="Voided items" value={`${r.exceptions.voidedLines} · ${fmt(r.exceptions.voidedAmount)}`} />
      <Row label="Price overrides" value={r.exceptions.priceOverrides} />
      <Row label="Manual discounts" value={`${r.exceptions.manualDiscounts} · ${fmt(r.exceptions.manualDiscountAmount)}`} />
      <Row label="No-sale drawer opens" value={r.exceptions.noSaleOpens} />
      <h4>E-VAT</h4>
      <Row label="Stamped / pending / rejected" value={`${r.fiscal.stamped} / ${r.fiscal.pending} / ${r.fiscal.rejected}`} />
    </section>
  );
}
