import { shownText } from "../core/config/shownText";
import type { ReceiptModel } from "../core/sale/types";
import { formatStoreTime } from "../core/time/storeTime";
import type { CodePage } from "./codePage";
import { EscPosBuilder } from "./escPosBuilder";
import { moneyFormatter } from "./moneyFormatter";
import { formatQtyMilli, ratePercent as rate, twoColumnLine, wrapWords } from "./receiptText";

/** The store logo as printer dots: rows from the top, MSB leftmost, 1 = black. */
export interface LogoBitmap {
  width: number;
  height: number;
  data: Uint8Array;
}

export interface TextReceiptOptions {
  columns: number;
  codePage?: CodePage;
  logoRaster?: LogoBitmap | null;
  /** Print the logo stored in the printer (keys 48 48) when no raster is given. */
  logo?: boolean;
  openDrawer: boolean;
}

/** The dots across an 80 mm receipt's print area. */
const PRINT_DOTS = 576;

/**
 * The receipt number as a Code 128 barcode with the number under it, in modules of 2 dots where
 * they fit the roll, else of 1 (a refund's number on a lane made with a prefix of more than 6
 * characters), else as a line of text: a barcode wider than the roll prints nothing at all.
 */
function receiptNumberBarcode(b: EscPosBuilder, receiptNo: string): void {
  // Code set B: 11 modules for the start, each character and the check character, 13 for the stop.
  const modules = (receiptNo.length + 2) * 11 + 13;
  const width = [2, 1].find((w) => modules * w <= PRINT_DOTS);
  if (width === undefined) b.line(receiptNo);
  else b.barcode128(receiptNo, 60, width, true);
}

/** The ESC/POS bytes of a receipt laid out for `columns` characters. */
export function renderTextReceipt(model: ReceiptModel, options: TextReceiptOptions): Uint8Array {
  const W = options.columns;
  const s = model.kind === "return" ? -1 : 1;
  const { fmt: money } = moneyFormatter(model.currency, model.locale);
  const when = (t: number) => formatStoreTime(t, "dateTimeSeconds", model.timezone);
  const b = options.codePage ? new EscPosBuilder(options.codePage) : new EscPosBuilder();
  const pair = (left: string, right: string) => b.line(twoColumnLine(left, right, W));
  const cut = (text: string, n: number) => text.slice(0, n);
  const centredBold = (text: string) => b.feed(1).align("center").bold().line(text).bold(false).align("left");

  b.init();
  if (model.training) b.align("center").invert().bold().line(" TRAINING - NOT A RECEIPT ").invert(false).bold(false);
  if (model.copy) b.align("center").bold().line("*** COPY ***").bold(false);
  if (options.logoRaster) {
    const logo = options.logoRaster;
    b.align("center").raster(logo.width, logo.height, logo.data);
  } else if (options.logo) {
    b.align("center").nvLogo(48, 48);
  }

  b.align("center").size(2, 2).bold().line(cut(shownText(model.store.name), Math.floor(W / 2))).size().bold(false);
  for (const address of model.store.addressLines) b.line(cut(shownText(address), W));
  if (model.store.phone) b.line(cut(shownText(model.store.phone), W));
  if (model.store.taxId) for (const l of wrapWords(shownText(model.store.taxId), W)) b.line(l);
  b.feed(1).align("left");
  if (model.kind === "return") b.align("center").bold().line("REFUND").bold(false).align("left");

  for (const item of model.lines) {
    if (item.voided) continue;
    const amount = money(s * item.amount) + (item.taxCode ? ` ${item.taxCode}` : "");
    if (item.qtyMilli === 1000 && item.sellUnit === "each") {
      pair(item.description, amount);
    } else {
      b.line(cut(item.description, W));
      const per = item.sellUnit === "each" ? "" : `/${item.sellUnit}`;
      pair(`  ${formatQtyMilli(item.qtyMilli, item.sellUnit)} @ ${money(item.unitPrice)}${per}`, amount);
    }
    for (const discount of item.discounts) pair(`  ${discount.label}`, money(-s * discount.amount));
  }
  b.line("-".repeat(W));

  pair("Subtotal", money(s * model.subtotal));
  if (model.discountTotal !== 0) pair("Discounts", money(-s * model.discountTotal));
  if (!model.taxInclusive) for (const tax of model.taxes) pair(`${tax.name} ${rate(tax.ratePpm)}%`, money(s * tax.amount));
  if (model.roundingAdj !== 0) pair("Rounding", money(s * model.roundingAdj));
  b.bold().size(1, 2);
  pair("TOTAL", money(s * model.total));
  b.size().bold(false);

  for (const payment of model.payments) {
    pair(payment.label + (payment.panLast4 ? ` ****${payment.panLast4}` : ""), money(s * payment.amount));
    if (payment.authCode) b.line(`  Auth ${payment.authCode}`);
    for (const emv of payment.emvLines ?? []) b.line(cut(emv, W));
  }
  if (model.change !== 0) pair("Change", money(model.change));
  if (model.savingsTotal > 0) centredBold(`You saved ${money(model.savingsTotal)}`);

  if (model.taxInclusive && model.taxes.length > 0) {
    b.feed(1);
    pair("Tax included", "Base / Tax");
    for (const tax of model.taxes)
      pair(`${tax.code} ${tax.name} ${rate(tax.ratePpm)}%`, `${money(tax.taxable)} / ${money(tax.amount)}`);
  }

  if (model.loyalty) {
    b.feed(1).line(`Member ${model.loyalty.memberMasked}`);
    pair("Points earned", String(model.loyalty.pointsEarned));
    if (model.loyalty.pointsBalance !== undefined) pair("Balance", String(model.loyalty.pointsBalance));
  }

  if (model.buyer) {
    b.feed(1).line(`Buyer TIN: ${model.buyer.taxId}`);
    if (model.buyer.name) b.line(cut(`Buyer: ${model.buyer.name}`, W));
  }

  const fiscal = model.fiscal;
  if (fiscal) {
    centredBold(fiscal.authority.includes("GRA") ? "E-VAT RECEIPT" : "FISCAL RECEIPT");
    pair("Device", shownText(fiscal.deviceId));
    if (fiscal.counter !== null) pair("Counter", String(fiscal.counter));
    if (fiscal.pending) {
      b.align("center").line("Authority stamp pending").line("Verify later with the receipt number").align("left");
    } else {
      if (fiscal.sdcId) pair("SDC ID", fiscal.sdcId);
      if (fiscal.stampedAt !== undefined) pair("Stamped", when(fiscal.stampedAt));
      if (fiscal.signature) for (const l of wrapWords(fiscal.signature, W)) b.line(l);
      if (fiscal.qrPayload) b.align("center").qr(fiscal.qrPayload, 5, "M").align("left");
    }
  }

  b.feed(1).align("center");
  for (const footer of model.footerLines) for (const l of wrapWords(shownText(footer), W)) b.line(l);
  if (model.digitalReceiptUrl) b.qr(model.digitalReceiptUrl, 5, "M").line("Scan for your digital receipt");
  b.line(`${when(model.completedAt)}  ${shownText(model.terminalCode)}  ${model.cashierName}`);
  receiptNumberBarcode(b, model.receiptNo);
  if (model.training) b.bold().line("TRAINING - NOT A RECEIPT").bold(false);
  b.cut();
  if (options.openDrawer) b.drawerKick(2);
  return b.bytes();
}
