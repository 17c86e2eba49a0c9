// The lane controller's device health: the header chips, selling blocked while E-VAT receipts wait
// too long, and the count of parked sales.
import type { DeviceHealth } from "../laneTypes";
import { NONE, type ControllerState } from "./controllerState";

export class DeviceRoom {
  constructor(private readonly s: ControllerState) {}

  salesBlocked(): boolean {
    return this.s.blocked;
  }

  setDeviceHealth(partial: Partial<DeviceHealth>, blocked?: boolean): void {
    const s = this.s;
    s.devices = { ...s.devices, ...partial };
    if (blocked !== undefined) {
      s.blocked = blocked;
      if (blocked && !s.store.get().saleActive) s.overlay = s.blockedOverlay();
      if (!blocked && s.overlay.kind === "blocked") s.overlay = NONE;
      else if (s.overlay.kind === "blocked") s.overlay = s.blockedOverlay();
    }
    s.emit();
  }

  async refreshFiscalHealth(): Promise<void> {
    const fiscal = this.s.deps.fiscal;
    if (!fiscal) return;
    const health = await fiscal.refresh();
    const evat = health.blockSales ? "down" : health.pending > 0 ? "warn" : "ok";
    this.setDeviceHealth({ evat, evatPending: health.pending }, health.blockSales);
  }

  setPendingCount(count: number): void {
    this.s.pendingCount = count;
    this.s.emit();
  }
}
