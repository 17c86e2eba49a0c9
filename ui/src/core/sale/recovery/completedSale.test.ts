import { expect, test } from "vitest";
import { MARKET_GH } from "../../pricing/market";
import { moneyFormatter } from "../../../devices/moneyFormatter";
import { completedText, type CompletedSale } from "./completedSale";

const { fmt } = moneyFormatter(MARKET_GH.currency, MARKET_GH.locale);
const sale = (paidBy: CompletedSale["paidBy"], change: number): CompletedSale => ({ saleId: "s", receiptNo: "L01-20260131-000007", total: 1250, change, paidBy });

test.each([
  { paidBy: [{ tender: "cash", amount: 1250 }], change: 750, says: "total GH₵12.50, paid by cash. Change to give: GH₵7.50." },
  { paidBy: [{ tender: "mobile_money", amount: 1250 }], change: 0, says: "total GH₵12.50, paid by MoMo. Paid in full." },
  {
    paidBy: [
      { tender: "card", amount: 1000 },
      { tender: "cash", amount: 250 },
    ],
    change: 50,
    says: "total GH₵12.50, paid by GH₵10.00 card and GH₵2.50 cash. Change to give: GH₵0.50.",
  },
  { paidBy: [], change: 0, says: "total GH₵12.50. Paid in full." },
])("a completed sale is told with its receipt, total, tenders and change: $says", ({ paidBy, change, says }) => {
  expect(completedText(sale(paidBy, change), "before the restart", fmt)).toBe(`The last sale was completed before the restart: receipt L01-20260131-000007, ${says}`);
});
