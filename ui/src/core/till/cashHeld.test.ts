import { expect, test } from "vitest";
import { moneyFormatter } from "../../devices/moneyFormatter";
import { MARKET_GH } from "../pricing/market";
import { cashHeldText } from "./cashHeld";

const { fmt } = moneyFormatter(MARKET_GH.currency, MARKET_GH.locale);

test("several put-aside sales are each named with their cash, at the store's time, and each is to be recalled", () => {
  const held = [
    { saleId: "a", cashier: "Sefi", at: Date.UTC(2026, 0, 31, 9, 5), cash: 200 },
    { saleId: "b", cashier: "Orvi", at: Date.UTC(2026, 0, 31, 13, 40), cash: 5050 },
    { saleId: "c", cashier: "Sefi", at: Date.UTC(2026, 0, 31, 21, 0), cash: 1 },
  ];
  expect(cashHeldText(held, fmt, "Africa/Accra")).toBe(
    "The shift cannot close yet: Sefi's sale of 09:05 holds GH₵2.00 cash taken, Orvi's sale of 13:40 holds GH₵50.50 cash taken " +
      "and Sefi's sale of 21:00 holds GH₵0.01 cash taken. Recall each with F7 and finish it, or void it and give its cash back.",
  );
});
