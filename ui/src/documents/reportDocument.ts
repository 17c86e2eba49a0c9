import type { ShiftReport } from "../core/till/shiftReport";
import { shownText } from "../core/config/shownText";
import { formatStoreTime } from "../core/time/storeTime";
import { moneyFormatter } from "../devices/moneyFormatter";
import { ratePercent } from "../devices/receiptText";
import { documentPage, type DocumentStore } from "./documentPage";
import { escapeHtml as e } from "./escapeHtml";

const MINUS = "\u2212";
const SIGNATURE_LINE = "_".repeat(20);

const row = (label: string, value: string | number, bold = false) =>
  `<tr${bold ? ' style="font-weight:bold"' : ""}><td>${e(label)}</td><td class="r">${e(value)}</td></tr>`;
const section = (heading: string, rows: string[]) => `<h2>${e(heading)}</h2><table><tbody>${rows.join("")}</tbody></table>`;

/** The A4 page of an X or Z report. */
export function reportDocument(report: ShiftReport, store: DocumentStore, currency = "GHS", locale = "en-GH"): string {
  const { fmt: money } = moneyFormatter(currency, locale);
  const time = (ms: number) => formatStoreTime(ms, "mediumDateTime");
  const out: string[] = [];

  const heading = report.kind === "Z" ? `Z report No. ${String(report.number).padStart(5, "0")}` : `X report ${report.number}`;
  out.push(
    `<div class="title"><h1>${e(heading)}</h1><div class="no">Business date <b>${e(report.businessDate)}</b><br>` +
      `Till ${e(shownText(report.terminalId))} · opened ${e(time(report.openedAt))}` +
      (report.closedAt !== undefined ? ` · closed ${e(time(report.closedAt))}` : "") +
      "</div></div>",
  );

  const { sales, refunds, cash, exceptions: x, fiscal } = report;
  const salesRows = [
    row("Transactions", sales.count),
    row("Items sold", sales.items),
    row("Gross sales", money(sales.gross)),
    row("Discounts", money(-sales.discounts)),
    row("Net sales", money(sales.net), true),
    row("Average basket", money(sales.averageBasket)),
  ];
  if (sales.firstReceipt !== null) salesRows.push(row("Receipts", `${sales.firstReceipt} – ${sales.lastReceipt ?? ""}`));
  out.push(section("Sales", salesRows));

  if (refunds.count !== 0) {
    const rows = [row("Refunds", refunds.count), row("Paid back", money(-refunds.amount))];
    if (refunds.retained !== 0) rows.push(row("Fees kept", money(refunds.retained)));
    out.push(section("Refunds", rows));
  }

  const tenders = report.tenders.map((t) => row(`${t.tender.replace("_", " ")} (${t.count})`, money(t.amount)));
  out.push(section("Payments (net of refunds)", tenders.length ? tenders : [row("None", "")]));

  const taxes = report.taxes.filter((t) => t.ratePpm > 0).map((t) => row(`${t.name} ${ratePercent(t.ratePpm)}%`, money(t.amount)));
  out.push(section("Tax included", taxes.length ? taxes : [row("None", "")]));

  const drawer = [row("Opening float", money(cash.openingFloat)), row("+ Cash sales", money(cash.cashSales))];
  const movements: [string, number][] = [
    [`${MINUS} Cash refunds`, cash.cashRefunds],
    ["+ Paid in", cash.paidIn],
    [`${MINUS} Paid out`, cash.paidOut],
    [`${MINUS} Cash drops`, cash.drops],
    [`${MINUS} Pick-ups`, cash.pickups],
  ];
  for (const [label, amount] of movements) if (amount !== 0) drawer.push(row(label, money(amount)));
  drawer.push(row("Expected in drawer", money(cash.expected), true));
  if (cash.counted !== undefined) {
    const variance = cash.variance ?? cash.counted - cash.expected;
    drawer.push(row("Counted", money(cash.counted)));
    drawer.push(row(variance < 0 ? "Short" : variance > 0 ? "Over" : "Variance", money(variance), true));
  }
  out.push(section("Cash drawer", drawer));

  out.push(
    section("Exceptions", [
      row("Voided items", `${x.voidedLines} · ${money(x.voidedAmount)}`),
      row("Price overrides", x.priceOverrides),
      row("Manual discounts", `${x.manualDiscounts} · ${money(x.manualDiscountAmount)}`),
      row("No-sale drawer opens", x.noSaleOpens),
      row("Age checks refused", x.ageRefusals),
    ]),
  );
  out.push(
    section("E-VAT (GRA)", [row("Stamped", fiscal.stamped), row("Pending", fiscal.pending), row("Rejected", fiscal.rejected)]),
  );

  out.push(
    `<p class="muted" style="margin-top:28px">Cashier signature ${SIGNATURE_LINE} \u00a0\u00a0 Supervisor signature ${SIGNATURE_LINE}</p>`,
  );

  return documentPage(`${report.kind} report ${report.businessDate}`, store, out.join(""), `Printed ${time(report.printedAt)}`);
}
