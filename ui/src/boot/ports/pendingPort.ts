import type { PendingConfirmationService } from "../../core/pending/pendingConfirmationService";
import type { PendingView } from "../../core/pending/pendingRows";
import type { AuthService } from "../../core/staff/authService";
import type { PendingPort } from "../../screens/pendingPort";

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
