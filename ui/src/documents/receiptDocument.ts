import type { ReceiptModel } from "../core/sale/types";
import { shownText } from "../core/config/shownText";
import { formatStoreTime } from "../core/time/storeTime";
import { moneyFormatter } from "../devices/moneyFormatter";
import { formatQtyMilli, ratePercent } from "../devices/receiptText";
import { documentPage, type DocumentStore } from "./documentPage";
import { escapeHtml as e } from "./escapeHtml";

const MINUS = "\u2212";

function receiptTitle(model: ReceiptModel): string {
  if (model.kind === "return") return "Refund receipt";
  return model.fiscal && !model.fiscal.pending ? "Tax invoice / receipt" : "Receipt";
}

/** The A4 page of a sale or refund receipt. A return's model holds positive amounts; the page signs them. */
export function receiptDocument(model: ReceiptModel, store: DocumentStore): string {
  const { fmt } = moneyFormatter(model.currency, model.locale);
  const s = model.kind === "return" ? -1 : 1;
  const money = (minor: number) => e(fmt(minor));
  const title = receiptTitle(model);
  const out: string[] = [];

  if (model.training) out.push(`<div class="training">TRAINING — NOT A VALID RECEIPT</div>`);
  if (model.copy) out.push(`<div class="muted">COPY</div>`);
  out.push(
    `<div class="title"><h1>${e(title)}</h1><div class="no">No. <b>${e(model.receiptNo)}</b><br>` +
      `${e(formatStoreTime(model.completedAt, "mediumDateTime", model.timezone))} · Till ${e(shownText(model.terminalCode))} · ${e(model.cashierName)}</div></div>`,
  );
  if (model.buyer) out.push(`<p><b>Customer:</b> ${e(model.buyer.name ?? "")} · TIN ${e(model.buyer.taxId)}</p>`);

  out.push(
    `<table><thead><tr><th>Item</th><th class="r">Qty</th><th class="r">Unit price</th><th class="r">Tax</th><th class="r">Amount</th></tr></thead><tbody>`,
  );
  for (const line of model.lines) {
    if (line.voided) continue;
    const discounts = line.discounts
      .map((d) => `<div class="muted">${e(d.label)} ${MINUS}${money(d.amount)}</div>`)
      .join("");
    out.push(
      `<tr><td>${e(line.description)}${discounts}</td><td class="r">${e(formatQtyMilli(line.qtyMilli, line.sellUnit))}</td>` +
        `<td class="r">${money(line.unitPrice)}</td><td class="r">${e(line.taxCode ?? "")}</td><td class="r">${money(s * line.amount)}</td></tr>`,
    );
  }
  out.push("</tbody></table>");

  const row = (label: string, value: string, cls = "") =>
    `<tr${cls ? ` class="${cls}"` : ""}><td>${label}</td><td class="r">${value}</td></tr>`;
  const totals = [row("Subtotal", money(s * model.subtotal))];
  if (model.discountTotal !== 0) totals.push(row("Discounts", MINUS + money(model.discountTotal)));
  if (model.roundingAdj !== 0) totals.push(row("Rounding", money(s * model.roundingAdj)));
  totals.push(row(model.kind === "return" ? "Refunded" : "Total", money(s * model.total), "big"));
  for (const p of model.payments)
    totals.push(row(e(p.label) + (p.panLast4 ? ` ****${e(p.panLast4)}` : ""), money(s * p.amount)));
  if (model.change !== 0) totals.push(row("Change", money(model.change)));
  out.push(`<table class="tot"><tbody>${totals.join("")}</tbody></table>`);

  if (model.taxes.length > 0) {
    out.push(`<h2>${model.taxInclusive ? "Tax included" : "Tax"}</h2>`);
    out.push(`<table><thead><tr><th>Tax</th><th class="r">Taxable</th><th class="r">Tax</th></tr></thead><tbody>`);
    for (const t of model.taxes)
      out.push(
        `<tr><td>${e(t.code)} ${e(t.name)} ${ratePercent(t.ratePpm)}%</td><td class="r">${money(t.taxable)}</td><td class="r">${money(t.amount)}</td></tr>`,
      );
    out.push("</tbody></table>");
  }

  const fiscal = model.fiscal;
  if (fiscal) {
    let box = `<b>GRA E-VAT</b> · Device ${e(shownText(fiscal.deviceId))}`;
    if (fiscal.counter !== null) box += ` · Counter ${e(fiscal.counter)}`;
    box += "<br>";
    if (fiscal.pending) {
      box += "Stamp pending: issued offline, sent to GRA when the connection returns.";
    } else {
      box += `SDC ID ${e(fiscal.sdcId)}<div class="stamp">Signature ${e(fiscal.signature)}</div>`;
      if (fiscal.qrPayload) box += `<div class="stamp">Verify: ${e(fiscal.qrPayload)}</div>`;
    }
    out.push(`<div class="box">${box}</div>`);
  }

  if (model.footerLines.length > 0) out.push(`<p class="muted">${model.footerLines.map((l) => e(shownText(l))).join("<br>")}</p>`);

  return documentPage(`${title} ${model.receiptNo}`, store, out.join(""));
}
