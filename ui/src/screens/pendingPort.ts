// The pending-payments screen's port, declared beside it; the boot implements it.
import type { PendingView } from "../core/pending/pendingRows";
import type { CartSnapshot } from "../core/sale/cartTypes";

export type PortRefusal = { ok: false; reason: string };
export type PendingAnswer = { ok: true; receiptNo?: string; printError?: string } | PortRefusal;

/** What the screens may do with payments awaiting confirmation. */
export interface PendingPort {
  list(): Promise<PendingView[]>;
  onChange(listener: (list: PendingView[]) => void): () => void;
  checkNow(saleId: string): Promise<void>;
  confirm(saleId: string, reference: string, credential: string): Promise<PendingAnswer>;
  cancel(saleId: string, credential: string, reason: string): Promise<PendingAnswer>;
  takeBack(saleId: string): Promise<CartSnapshot | null>;
  dismiss(saleId: string): Promise<boolean>;
}
