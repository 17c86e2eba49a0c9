import type { LaneConfig } from "../core/config/laneConfig";
import type { SimulatedFiscalAuthority } from "../core/fiscal/simulatedFiscalAuthority";
import type { AuthService } from "../core/staff/authService";
import type { Actor } from "../core/staff/permissions";
import type { ShiftService } from "../core/till/shiftService";
import type { DemoCardTerminal } from "../devices/demoCardTerminal";
import type { DemoMobileMoneyGateway } from "../devices/demoMobileMoneyGateway";
import type { SimulatedScale } from "../devices/simulatedScale";
import type { LaneController } from "../lane/laneController";
import type { PendingPort } from "../screens/pendingPort";
import type { RefundPort } from "../refund/refundPort";
import type { DocumentPort } from "../screens/documentPort";
import type { BackOfficePort } from "../backoffice/backOfficePort";
import type { ControlCentreClient } from "../support/controlCentreTypes";
import type { LanePort } from "../screens/lanePort";

/** The simulators the demo tools drive. */
export interface LaneSims {
  scale: SimulatedScale | null;
  card: DemoCardTerminal;
  momo: DemoMobileMoneyGateway;
  authority: SimulatedFiscalAuthority | null;
  lastReceipt(): string;
}

/** Everything the screens of one lane use, built once per page by the boot. */
export interface LaneServices {
  cfg: LaneConfig;
  auth: AuthService;
  shift: ShiftService;
  fmt(minor: number): string;
  makeController(actor: Actor, cashierName: string, tillSessionId: string): LaneController;
  openDrawer(): void;
  sims: LaneSims;
  pending: PendingPort;
  refunds: RefundPort;
  backOffice: BackOfficePort;
  documents: DocumentPort;
  /** The support service's client, for the help screen. */
  support: ControlCentreClient;
  /** Which page of the lane sells. */
  lane: LanePort;
  /** Told whether a workspace or the shift menu is open on this page: till settings saved elsewhere wait for it. */
  workOnScreen(open: boolean): void;
}
