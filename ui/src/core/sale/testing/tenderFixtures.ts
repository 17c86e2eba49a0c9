import { MARKET_GH, type MarketProfile } from "../../pricing/market";
import type { Cart } from "../cart";
import { PaymentSession } from "../paymentSession";
import type { PaymentAdapter, PaymentRequest, PaymentTransition } from "../paymentTypes";
import { TenderSet } from "../tenderSet";
import type { TenderLine } from "../tenderTypes";
import { cashier, item, makeCart, sequentialIds } from "./saleFixtures";

/** A cart holding one price-label line of each given amount (standard rate). */
export function cartOf(...amounts: number[]): Cart {
  const cart = makeCart();
  for (const priceMinor of amounts) {
    const r = cart.addFromIntent(item("rice", { priceMinor }), cashier);
    if (!r.ok) throw new Error(r.reason);
  }
  return cart;
}

export interface TenderRig {
  tender: TenderSet;
  journal: PaymentTransition[];
  requests: PaymentRequest[];
  reversed: TenderLine[];
}

/** A tender set whose electronic payments run real sessions against the given adapter. */
export function tenderFor(
  cart: Cart,
  adapter: PaymentAdapter,
  options: { market?: MarketProfile; reverse?: (line: TenderLine) => Promise<string>; onTransition?: (t: PaymentTransition) => Promise<void> } = {},
): TenderRig {
  const journal: PaymentTransition[] = [];
  const requests: PaymentRequest[] = [];
  const reversed: TenderLine[] = [];
  const tender = new TenderSet({
    cart,
    market: options.market ?? MARKET_GH,
    saleId: cart.id,
    newId: sequentialIds("t"),
    createSession: (request) => {
      requests.push(request);
      return new PaymentSession(request, {
        adapter,
        onTransition: options.onTransition ?? (async (t) => void journal.push(t)),
        sleep: async () => undefined,
      });
    },
    reverse:
      options.reverse ??
      (async (line) => {
        reversed.push(line);
        return "reversed";
      }),
  });
  return { tender, journal, requests, reversed };
}
