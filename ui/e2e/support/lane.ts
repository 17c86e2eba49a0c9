// The lane's services composed over a real host as the boot sequence composes them, for the
// sale-engine tests and benchmark. Time and ids are the test's.
import { devHttpBridge } from "../../src/boot/devHttp";
import { openPrinterTransport } from "../../src/boot/printerTransport";
import { SwitchedOffAdapter } from "../../src/boot/switchedOffAdapter";
import { openCatalog } from "../../src/core/catalog/openCatalog";
import type { CatalogSnapshot } from "../../src/core/catalog/catalogTypes";
import { defaultLaneConfig, type LaneConfig } from "../../src/core/config/laneConfig";
import { AuditLog } from "../../src/core/db/auditLog";
import { DevHttpDatabaseClient } from "../../src/core/db/devHttpDatabaseClient";
import { HybridLogicalClock } from "../../src/core/db/hlc";
import { LaneRepository } from "../../src/core/db/laneRepository";
import { insertStatement } from "../../src/core/db/statements";
import { FiscalQueue } from "../../src/core/fiscal/fiscalQueue";
import { SimulatedFiscalAuthority } from "../../src/core/fiscal/simulatedFiscalAuthority";
import { PendingConfirmationService, type ToastTone } from "../../src/core/pending/pendingConfirmationService";
import type { PendingView } from "../../src/core/pending/pendingRows";
import { selectMarket, type MarketProfile } from "../../src/core/pricing/market";
import { seedLaneDatabase } from "../../src/core/seed/seedLaneDatabase";
import { Cart } from "../../src/core/sale/cart";
import type { CompletionContext, CompletionDeps } from "../../src/core/sale/completion/completeSale";
import { makeParkedSaleFinisher, type ParkedSaleFinisher } from "../../src/core/sale/completion/parkedSaleFinisher";
import { PaymentSession } from "../../src/core/sale/paymentSession";
import type { PaymentAdapter } from "../../src/core/sale/paymentTypes";
import { taxRateId, type SaleContext } from "../../src/core/sale/saleContext";
import { TenderSet } from "../../src/core/sale/tenderSet";
import { fromHex } from "../../src/core/staff/hashing";
import { DemoCardTerminal } from "../../src/devices/demoCardTerminal";
import { DemoMobileMoneyGateway } from "../../src/devices/demoMobileMoneyGateway";
import { EscPosPrinter } from "../../src/devices/escPosPrinter";
import type { HalBridge } from "../../src/devices/halBridge";
import { MobileMoneyAdapter } from "../../src/devices/mobileMoneyAdapter";
import type { ReconnectingTransport } from "../../src/devices/reconnectingTransport";
import { RefundService, type RefundServiceDeps } from "../../src/refund/refundService";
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
  seed?: boolean;
}

export interface Lane {
  cfg: LaneConfig;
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
  refundDeps: RefundServiceDeps;
  refunds: RefundService;
  notices: Array<[ToastTone, string]>;
  lists: PendingView[][];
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
    // The host connects only to the printer of the stored configuration, as boot stores it.
    await host.call("/api/hal/lane_config_save", { config: cfg });
  }
  const db = new DevHttpDatabaseClient(host.token, host.base);
  const bridge = devHttpBridge(host.token, host.base);
  const live = cfg.mode === "live";
  if (options.seed !== false) {
    await seedLaneDatabase(db, cfg, { badgeKey: fromHex(cfg.badgeKey!), demoCatalog: !live, pinIterations: PIN_ITERATIONS });
  }
  const hlc = new HybridLogicalClock(cfg.terminalCode, now);
  const repo = new LaneRepository(db, { storeId: cfg.storeId, terminalId: cfg.terminalId, hlc, now, newId: nextId("repo") });
  const audit = new AuditLog(db, cfg.terminalId, hlc, now, nextId("audit"));
  const catalog = await openCatalog(db, cfg.storeId);
  const market = selectMarket(cfg.features.evat);
  const authority = cfg.features.evat && !live ? new SimulatedFiscalAuthority(now) : null;
  const fiscal = authority
    ? new FiscalQueue(authority, repo, { now, maxDeferMs: market.fiscal.maxDeferMs, blockSalesAfterMs: market.fiscal.blockSalesAfterMs })
    : null;
  const card = new DemoCardTerminal(now);
  const momo = new MobileMoneyAdapter("MoMo", new DemoMobileMoneyGateway(), { pollMs: 700 });
  const cardAdapter = cfg.features.card && !live ? card : new SwitchedOffAdapter("Card terminal");
  const momoAdapter = cfg.features.momo && !live ? momo : new SwitchedOffAdapter("Mobile Money");
  const adapterFor = (tender: string) =>
    options.adapters?.[tender] ?? (tender === "mobile_money" ? momoAdapter : cardAdapter);
  const link = openPrinterTransport(bridge, cfg);
  const printer = link ? new EscPosPrinter(link, { supportsStatus: true }) : null;
  const saleContext: SaleContext = {
    storeId: cfg.storeId,
    terminalId: cfg.terminalId,
    terminalCode: cfg.terminalCode,
    receiptPrefix: cfg.receiptPrefix,
    fiscalDeviceId: cfg.fiscalDeviceId,
    training: cfg.mode === "training",
    storeName: cfg.storeName,
    storeAddress: cfg.storeAddress,
    sellerTaxId: cfg.sellerTaxId,
    storePhone: "",
    footerLines: ["Thank you for shopping with us!", ...(cfg.mode === "demo" ? ["DEMO MODE - NOT A VALID TAX INVOICE"] : [])],
    taxRateId,
  };
  const print = async (bytes: Uint8Array) => (printer ? printer.print(bytes) : { ok: true as const });
  const deps: CompletionDeps = {
    nextReceiptSeq: () => repo.nextSeq("receipt"),
    market,
    saveSale: (records, saveOptions) => repo.saveCompletedSale(records, saveOptions),
    fiscal,
    receiptColumns: printer ? (cfg.hardware.printer.columns ?? 42) : 42,
    receiptLogo: () => null,
    openDrawer: async () => (printer ? printer.openDrawer(cfg.hardware.drawerPin) : { ok: true as const }),
    print,
  };
  let till: string | null = null;
  const currentTillSession = async () =>
    (await db.get<{ id: string }>("SELECT id FROM till_session WHERE terminal_id = ? AND status <> 'closed'", [cfg.terminalId]))?.id ??
    null;
  const finish = makeParkedSaleFinisher({ ...deps, catalog: catalog.catalog, saleContext, currentTillSession, now });
  const notices: Array<[ToastTone, string]> = [];
  const lists: PendingView[][] = [];
  const pending = new PendingConfirmationService({
    db,
    adapterFor,
    ttlMs: cfg.payments.pendingTtlMinutes * 60000,
    audit: (entry) => audit.append(entry),
    notify: (tone, text) => void notices.push([tone, text]),
    finish,
    onChange: (list) => void lists.push(list),
    now,
  });
  const refundDeps: RefundServiceDeps = {
    db,
    market,
    audit,
    hlc,
    fiscal,
    adapterFor,
    nextReceiptSeq: () => repo.nextSeq("receipt"),
    ctx: saleContext,
    now,
    newId: nextId("refund"),
  };
  const refunds = new RefundService(refundDeps);
  return {
    cfg, db, hlc, bridge, clock, repo, audit, market, catalog, authority, fiscal, card, adapterFor, link, printer,
    deps, saleContext, finish, pending, refundDeps, refunds, notices, lists,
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
          hlc: hlc.tick(),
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
      return { ...saleContext, tillSessionId: till, startedAt: clock.t, completedAt: clock.t, cashierName: "Sefi", employeeId: "emp-sefi" };
    },
  };
}

/** Resolves once the printer link is up. */
export async function printerReady(lane: Lane, ms = 5000): Promise<void> {
  const until = Date.now() + ms;
  while (!lane.link?.isOpen) {
    if (Date.now() > until) throw new Error("printer link did not open");
    await new Promise((r) => setTimeout(r, 5));
  }
}

/** An item intent for a demo product, as a scan gives it. */
export const scanOf = (productId: string, qtyMilli = 1000) => ({ kind: "item" as const, productId, code: productId, entry: "scan" as const, qtyMilli });
