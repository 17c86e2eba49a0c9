// A lane controller composed over a real host the way the boot's makeController composes it,
// with short payment time-outs so that unanswered payments settle within a test.
import type { CfdState } from "../../src/cfd/cfdState";
import { AuthService } from "../../src/core/staff/authService";
import { enrolledBadges } from "../../src/core/staff/enrolledBadges";
import { fromHex } from "../../src/core/staff/hashing";
import type { Scale } from "../../src/devices/scale";
import type { LaneControllerDeps } from "../../src/lane/controller/controllerState";
import { LaneController } from "../../src/lane/laneController";
import type { Lane } from "./lane";
import { paced } from "./pace";

export interface ControllerRig {
  ctl: LaneController;
  auth: AuthService;
  /** Every customer-display state published, oldest first. */
  cfd: CfdState[];
}

export interface ControllerOptions {
  tillSessionId: string;
  scale?: Scale | null;
  /** Employee code and PIN of the cashier signed in. */
  cashier?: [string, string];
  deps?: Partial<LaneControllerDeps>;
}

export async function laneController(lane: Lane, options: ControllerOptions): Promise<ControllerRig> {
  const badgeKey = fromHex(lane.cfg.badgeKey!);
  const auth = new AuthService(lane.db, lane.audit, { now: () => lane.clock.t, storeBadgeKey: badgeKey });
  const [code, pin] = options.cashier ?? ["101", "7639"];
  const login = await auth.loginWithPin(code, pin);
  if (!login.ok) throw new Error(`cashier ${code} cannot sign in: ${login.reason}`);
  const cfd: CfdState[] = [];
  const ctl = new LaneController({
    market: lane.market,
    catalog: lane.catalog.catalog,
    codes: lane.catalog.codes,
    search: (text) => lane.catalog.search(text),
    cashier: login.actor,
    cashierName: login.employee.displayName,
    authenticate: (text) => auth.verifySupervisor(text),
    badgeHolder: (uid) => auth.badgeHolder(uid),
    isBadge: await enrolledBadges(lane.db, badgeKey),
    paymentAdapter: (kind) => lane.adapterFor(kind),
    scale: options.scale ?? null,
    print: lane.deps.print,
    openDrawer: lane.deps.openDrawer,
    fiscal: lane.fiscal,
    saveSale: lane.deps.saveSale,
    saveSuspended: (snapshot) => lane.repo.saveSuspended(snapshot),
    loadSuspended: () => lane.repo.loadSuspended(),
    removeSuspended: (id) => lane.repo.removeSuspended(id),
    nextReceiptSeq: lane.deps.nextReceiptSeq,
    audit: (entry) => lane.audit.append(entry),
    journalPayment: (transition, request) => lane.repo.journalPayment(transition, request),
    checkpoint: (snapshot) => lane.repo.checkpoint(snapshot),
    publishCfd: (state) => void cfd.push(state),
    saleContext: { ...lane.saleContext, tillSessionId: options.tillSessionId },
    parkPending: (parking) => lane.pending.park(parking),
    momoTimeoutMs: 300,
    paymentTimeouts: { cardMs: 300, lookupBackoffMs: [0, 0, 0, 0] },
    externalRefUsed: (tender, reference) => lane.repo.externalRefUsed(tender, reference),
    integrated: { card: true, momo: true },
    layoutReceipt: lane.parts.layoutReceipt,
    now: () => lane.clock.t,
    ...options.deps,
  });
  return { ctl, auth, cfd };
}

/** Waits until the check passes, for writes the controller does not wait for: `ms` on an idle machine. */
export async function until(check: () => Promise<boolean> | boolean, ms = 15000): Promise<void> {
  const end = Date.now() + paced(ms);
  while (!(await check())) {
    if (Date.now() > end) throw new Error("condition not met in time");
    await new Promise((r) => setTimeout(r, 10));
  }
}
