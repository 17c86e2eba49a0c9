import type { PendingConfirmationService } from "../../core/pending/pendingConfirmationService";
import type { PendingView } from "../../core/pending/pendingRows";
import type { CartSnapshot } from "../../core/sale/cartTypes";
import type { AuthService } from "../../core/staff/authService";

export type PortRefusal = { ok: false; reason: string };
export type PendingAnswer = { ok: true; receiptNo?: string } | PortRefusal;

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

const TWELVE_HOURS_MS = 43_200_000;

export function makePendingPort(
  service: PendingConfirmationService,
  auth: AuthService,
  listeners: Set<(list: PendingView[]) => void>,
  now: () => number,
): PendingPort {
  const employeeId = () => auth.current?.employee.id ?? "unknown";
  return {
    list: () => service.list(now() - TWELVE_HOURS_MS),
    onChange(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    async checkNow(saleId) {
      await service.checkNow(saleId);
    },
    async confirm(saleId, reference, credential) {
      const approver = await auth.verifySupervisor(credential);
      const cashier = auth.current;
      if (!approver || !cashier) return { ok: false, reason: "bad_credentials" };
      return service.confirmManually(saleId, reference, cashier.actor, approver);
    },
    async cancel(saleId, credential, reason) {
      const approver = await auth.verifySupervisor(credential);
      if (!approver) return { ok: false, reason: "bad_credentials" };
      return (await service.cancel(saleId, approver, reason)) ? { ok: true } : { ok: false, reason: "supervisor_required" };
    },
    takeBack: (saleId) => service.takeBack(saleId, employeeId()),
    dismiss: (saleId) => service.dismiss(saleId, employeeId()),
  };
}
