// The lane as the boot composes it, over a real host, for the sale-engine tests and benchmark.
// Time and ids are the test's; timers do not run (tests tick the services themselves).
import { devHttpBridge } from "../../src/host/devHttp";
import { soleLaneClaim } from "../../src/host/laneClaim";
import { composeLane as composeProductLane, type LaneParts } from "../../src/boot/composeLane";
import type { LaneServices } from "../../src/boot/laneServices";
import type { CatalogSnapshot } from "../../src/core/catalog/catalogTypes";
import { defaultLaneConfig, type LaneConfig } from "../../src/core/config/laneConfig";
import type { AuditLog } from "../../src/core/db/auditLog";
import type { HybridLogicalClock } from "../../src/core/db/hlc";
import { DevHttpDatabaseClient } from "../../src/core/db/devHttpDatabaseClient";
import type { LaneRepository } from "../../src/core/db/laneRepository";
import { insertStatement } from "../../src/core/db/statements";
import type { FiscalQueue } from "../../src/core/fiscal/fiscalQueue";
import type { SimulatedFiscalAuthority } from "../../src/core/fiscal/simulatedFiscalAuthority";
import type { PendingConfirmationService, ToastTone } from "../../src/core/pending/pendingConfirmationService";
import type { PendingView } from "../../src/core/pending/pendingRows";
import type { MarketProfile } from "../../src/core/pricing/market";
import { Cart } from "../../src/core/sale/cart";
import type { CompletionContext, CompletionDeps } from "../../src/core/sale/completion/completeSale";
import type { ParkedSaleFinisher } from "../../src/core/sale/completion/parkedSaleFinisher";
import { PaymentSession } from "../../src/core/sale/paymentSession";
import type { PaymentAdapter } from "../../src/core/sale/paymentTypes";
import type { SaleContext } from "../../src/core/sale/saleContext";
import { TenderSet } from "../../src/core/sale/tenderSet";
import { makeActor } from "../../src/core/staff/permissions";
import type { DemoCardTerminal } from "../../src/devices/demoCardTerminal";
import type { EscPosPrinter } from "../../src/devices/escPosPrinter";
import type { HalBridge } from "../../src/host/halBridge";
import type { LogLevel } from "../../src/host/logLine";
import type { ReconnectingTransport } from "../../src/devices/reconnectingTransport";
import type { LaneController } from "../../src/lane/laneController";
import type { RefundService, RefundServiceDeps } from "../../src/refund/refundService";
import type { RunningHost } from "../host";

export const PIN_ITERATIONS = 1000;
/** 2026-01-31 12:00 in Accra. */
export const NOON = Date.UTC(2026, 0, 31, 12);

export interface LaneOptions {
  config?: Partial<LaneConfig>;
  /** A loopback printer to print on; no printer when absent. */
  printerPort?: number;
  clock?: { t: number };
  /** Adapters in place of the demo ones, by tender. */
  adapters?: Record<string, PaymentAdapter>;
  /** Where the lane's log lines go; nowhere when absent. */
  log?: (level: LogLevel, message: string) => void;
}

export interface Lane {
  cfg: LaneConfig;
  services: LaneServices;
  parts: LaneParts;
  db: DevHttpDatabaseClient;
  hlc: HybridLogicalClock;
  bridge: HalBridge;
  clock: { t: number };
  repo: LaneRepository;
  audit: AuditLog;
  market: MarketProfile;
  catalog: CatalogSnapshot;
  authority: SimulatedFiscalAuthority | null;
  fiscal: FiscalQueue | null;
  card: DemoCardTerminal;
  adapterFor(tender: string): PaymentAdapter;
  link: ReconnectingTransport | null;
  printer: EscPosPrinter | null;
  deps: CompletionDeps;
  saleContext: SaleContext;
  finish: ParkedSaleFinisher;
  pending: PendingConfirmationService;
  refunds: RefundService;
  refundDeps: RefundServiceDeps;
  /** What the lane told the cashier on screen, as the first controller showed it. */
  notices: Array<[ToastTone, string]>;
  lists: PendingView[][];
  /** The A4 documents the lane printed, as HTML. */
  printed: string[];
  /** How many times the lane asked for the page to be loaded again. */
  reloads(): number;
  /** The first controller, made for the demo cashier on the till session "till-screen". */
  controller: LaneController;
  openTill(id?: string): Promise<string>;
  newCart(): Cart;
  newTender(cart: Cart): TenderSet;
  context(cart: Cart): CompletionContext;
}

let idCounter = 0;
const nextId = (prefix: string) => () => `${prefix}-${++idCounter}`;

export async function composeLane(host: RunningHost, options: LaneOptions = {}): Promise<Lane> {
  const clock = options.clock ?? { t: NOON };
  const now = () => clock.t;
  const cfg: LaneConfig = { ...defaultLaneConfig("5a".repeat(32)), ...options.config };
  if (options.printerPort !== undefined) {
    cfg.hardware = { ...cfg.hardware, printer: { type: "tcp", host: "127.0.0.1", port: options.printerPort, columns: 42 } };
    // The host connects only to the printer of the stored configuration, as the store sets it.
    host.writeConfig(cfg);
  }
  const db = new DevHttpDatabaseClient(host.token, host.base);
  const bridge = devHttpBridge(host.token, host.base);
  let reloads = 0;
  const printed: string[] = [];
  const { services, parts } = await composeProductLane(
    // One lane in the test's hands, as the window's: it recovers as it is composed.
    { db, bridge, cfg, version: "0.8.3", lane: soleLaneClaim(), changesHeard: () => () => undefined },
    {
      log: options.log ?? (() => undefined),
      now,
      newId: nextId("id"),
      every: () => () => undefined,
      after: () => () => undefined,
      printHtml: (html) => void printed.push(html),
      storage: null,
      pinIterations: PIN_ITERATIONS,
      adapters: options.adapters,
      sleep: async () => undefined,
      reload: () => void reloads++,
    },
  );

  const notices: Array<[ToastTone, string]> = [];
  const controller = services.makeController(makeActor("emp-sefi", {}), "Sefi", "till-screen");
  let lastToast = 0;
  controller.store.subscribe(() => {
    const toast = controller.store.get().toast;
    if (toast && toast.id !== lastToast) {
      lastToast = toast.id;
      notices.push([toast.tone, toast.text]);
    }
  });
  const lists: PendingView[][] = [];
  services.pending.onChange((list) => void lists.push(list));

  const { repository: repo, market, catalog, adapterFor } = parts;
  const deps: CompletionDeps = {
    nextReceiptSeq: () => repo.nextSeq("receipt"),
    market,
    saveSale: (records, saveOptions) => repo.saveCompletedSale(records, saveOptions),
    fiscal: parts.fiscal,
    layoutReceipt: parts.layoutReceipt,
    openDrawer: parts.kickDrawer,
    print: parts.printReceiptBytes,
  };
  let till: string | null = null;
  return {
    cfg, services, parts, db, hlc: parts.clock, bridge, clock, repo, audit: parts.audit, market, catalog,
    authority: services.sims.authority, fiscal: parts.fiscal, card: services.sims.card, adapterFor,
    link: parts.printerLink, printer: parts.printer, deps, saleContext: parts.saleContext, finish: parts.finish,
    reloads: () => reloads,
    printed,
    pending: parts.pendingService, refunds: parts.refunds, refundDeps: parts.refundDeps, notices, lists, controller,
    async openTill(id = `till-${++idCounter}`) {
      await db.batch([
        insertStatement("till_session", {
          id,
          store_id: cfg.storeId,
          terminal_id: cfg.terminalId,
          employee_id: "emp-sefi",
          business_date: "2026-01-31",
          status: "open",
          opening_float: 10000,
          opened_at: clock.t,
          hlc: parts.clock.tick(),
        }),
      ]);
      till = id;
      return id;
    },
    newCart() {
      return new Cart({ catalog: catalog.catalog, market, now, newId: nextId("line") }, nextId("sale")());
    },
    newTender(cart) {
      return new TenderSet({
        cart,
        market,
        saleId: cart.id,
        newId: nextId("pay"),
        createSession: (request) =>
          new PaymentSession(request, { adapter: adapterFor(request.tender), now, sleep: async () => undefined, onTransition: (t) => repo.journalPayment(t, request) }),
        reverse: async (line) => {
          const request = { idempotencyKey: line.idempotencyKey, amountMinor: line.amount, tender: line.kind };
          return adapterFor(line.kind).reverse(request, line.reference ?? "");
        },
      });
    },
    context() {
      if (till === null) throw new Error("no till open");
      return { ...parts.saleContext, tillSessionId: till, startedAt: clock.t, completedAt: clock.t, cashierName: "Sefi", employeeId: "emp-sefi" };
    },
  };
}

/** Resolves once the link is up: at once if it is, else when it says it came up. The test's own limit gives up on it. */
export function linkUp(link: ReconnectingTransport): Promise<void> {
  return new Promise((up) => {
    if (link.isOpen) return up();
    const off = link.onStatus((open) => {
      if (!open) return;
      off();
      up();
    });
  });
}

/** Resolves once the printer has answered the lane on its link: the bytes of that question are behind it. */
export function printerReady(lane: Lane): Promise<void> {
  const health = lane.parts.printerHealth;
  if (!health) throw new Error("the lane has no printer link");
  return new Promise((ready) => {
    if (health.state === "ok") return ready();
    const off = health.onChange((state) => {
      if (state !== "ok") return;
      off();
      ready();
    });
  });
}

/** An item intent for a demo product, as a scan gives it. */
export const scanOf = (productId: string, qtyMilli = 1000) => ({ kind: "item" as const, productId, code: productId, entry: "scan" as const, qtyMilli });

/** Timers on the lane's clock, as the refund service sets them: `pass` moves the clock on and runs those that fall due. */
export function laneTimers(clock: { t: number }) {
  const waiting = new Set<{ at: number; fn: () => void }>();
  return {
    after(ms: number, fn: () => void) {
      const timer = { at: clock.t + ms, fn };
      waiting.add(timer);
      return () => void waiting.delete(timer);
    },
    waiting: () => waiting.size,
    pass(ms: number) {
      clock.t += ms;
      for (const timer of [...waiting].filter((t) => t.at <= clock.t)) {
        waiting.delete(timer);
        timer.fn();
      }
    },
  };
}
