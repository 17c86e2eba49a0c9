import type { CatalogReader } from "../../catalog/catalogTypes";
import { systemClock, type Clock } from "../../db/hlc";
import type { ParkedState } from "../../pending/parkedState";
import { makeActor } from "../../staff/permissions";
import { Cart } from "../cart";
import type { ApprovedOutcome } from "../paymentTypes";
import type { SaleContext } from "../saleContext";
import { TenderSet } from "../tenderSet";
import { completeSale, type CompletionDeps } from "./completeSale";

export interface FinisherDeps extends Omit<CompletionDeps, "openDrawer"> {
  catalog: CatalogReader;
  saleContext: SaleContext;
  /** The till session open on this terminal, or null. */
  currentTillSession(): Promise<string | null> | string | null;
  now?: Clock;
}

/** A finished sale's receipt number, and why its receipt was not printed (absent when it was). */
export type FinishResult = { ok: true; receiptNo: string; printError?: string } | { ok: false; reason: string };

export type ParkedSaleFinisher = (saleId: string, parked: ParkedState, approval: ApprovedOutcome, note: string) => Promise<FinishResult>;

/** Completes a parked sale once its payment is confirmed, under the till session open now. */
export function makeParkedSaleFinisher(deps: FinisherDeps): ParkedSaleFinisher {
  const now = deps.now ?? systemClock;
  const completionDeps: CompletionDeps = { ...deps, openDrawer: async () => ({ ok: true }) };
  return async (saleId, parked, approval, note) => {
    const till = await deps.currentTillSession();
    if (till === null) return { ok: false, reason: "waiting for a shift to be open on this till" };
    const { context } = parked;
    // Promotions as they stood when the sale was parked.
    const cart = Cart.recall(
      parked.cart,
      { catalog: deps.catalog, market: deps.market, now: () => context.parkedAt },
      makeActor(context.employeeId, {}),
    );
    const state = structuredClone(parked.tender);
    const line = state.lines.find((l) => l.status === "unknown" || l.status === "pending");
    if (!line) return { ok: false, reason: "no unresolved payment in this sale" };
    line.status = "unknown";
    const tender = TenderSet.restore(
      {
        cart,
        market: deps.market,
        saleId,
        createSession: () => {
          throw new Error("parked sale: no new payments");
        },
        reverse: async () => "failed",
      },
      state,
    );
    tender.resolveUnknown(line.id, { status: "captured", approval });
    const verdict = tender.canComplete();
    if (!verdict.ok) return { ok: false, reason: `cannot complete: ${verdict.reason}` };
    const result = await completeSale(
      cart,
      tender,
      completionDeps,
      {
        ...deps.saleContext,
        tillSessionId: till,
        startedAt: context.startedAt,
        completedAt: now(),
        cashierName: context.cashierName,
        employeeId: context.employeeId,
        ...(context.buyer !== undefined && { buyer: context.buyer }),
      },
      { openDrawer: false, headerNote: note },
    );
    return { ok: true, receiptNo: result.receiptNo, ...(!result.printed && { printError: result.printError ?? "Not printed" }) };
  };
}
