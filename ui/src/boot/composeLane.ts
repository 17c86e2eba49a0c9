import { openCatalog } from "../core/catalog/openCatalog";
import type { CatalogSnapshot } from "../core/catalog/catalogTypes";
import { RunningConfig } from "../core/config/configStore";
import { idleLockMs, storedBadgeKey, type LaneConfig } from "../core/config/laneConfig";
import { holdEnrolledBadges } from "../core/staff/enrolledBadges";
import { AuditLog, type AuditEntry } from "../core/db/auditLog";
import type { DatabaseClient } from "../core/db/databaseClient";
import { HybridLogicalClock } from "../core/db/hlc";
import { LaneRepository, type SaveSaleOptions } from "../core/db/laneRepository";
import { withoutStatement } from "../core/db/batchGuard";
import { errorText } from "../core/errorText";
import { oneAtATime } from "../core/oneAtATime";
import { logNotSaved, notSaved, notSavedOnce } from "../core/notSaved";
import { FiscalQueue } from "../core/fiscal/fiscalQueue";
import { SimulatedFiscalAuthority } from "../core/fiscal/simulatedFiscalAuthority";
import { PendingConfirmationService } from "../core/pending/pendingConfirmationService";
import type { PendingView } from "../core/pending/pendingRows";
import { MARKET_GH, type MarketProfile } from "../core/pricing/market";
import { makeParkedSaleFinisher, type ParkedSaleFinisher } from "../core/sale/completion/parkedSaleFinisher";
import { boundedAdapter } from "../core/sale/boundedAdapter";
import type { PaymentAdapter } from "../core/sale/paymentTypes";
import { recoverLane, type RecoveredFrom, type RecoveryReport } from "../core/sale/recovery/recoverLane";
import type { SaleContext } from "../core/sale/saleContext";
import type { ReceiptModel, SaleRecords } from "../core/sale/saleRecordTypes";
import type { CartSnapshot } from "../core/sale/cartTypes";
import { keptSaleHeard, keptSaleNewsText, readKeptSaleNews } from "../core/sale/keptSaleNews";
import { DEMO_BADGES } from "../core/seed/demoData";
import { mayRunLive, readLaneOrigin } from "../core/seed/laneOrigin";
import { clearDemoCredentials, clearedLine } from "../core/seed/livePins";
import { seedLaneDatabase } from "../core/seed/seedLaneDatabase";
import { AuthService } from "../core/staff/authService";
import { fromHex } from "../core/staff/hashing";
import type { Actor } from "../core/staff/permissions";
import { ShiftService } from "../core/till/shiftService";
import { DemoCardTerminal } from "../devices/demoCardTerminal";
import { DemoMobileMoneyGateway } from "../devices/demoMobileMoneyGateway";
import { EscPosPrinter, refusalOf } from "../devices/escPosPrinter";
import { escPosToText } from "../devices/escPosToText";
import type { HalBridge } from "../host/halBridge";
import type { LaneClaim } from "../host/laneClaim";
import { openSerialStream } from "../devices/halStream";
import { MobileMoneyAdapter } from "../devices/mobileMoneyAdapter";
import { moneyFormatter } from "../devices/moneyFormatter";
import { MtSicsProtocol } from "../devices/mtSicsProtocol";
import type { PrintResult } from "../host/printResult";
import { ReconnectingTransport } from "../devices/reconnectingTransport";
import { renderTextReceipt } from "../devices/renderTextReceipt";
import type { Scale } from "../devices/scale";
import { ScaleDriver } from "../devices/scaleDriver";
import { SimulatedScale } from "../devices/simulatedScale";
import { LaneController } from "../lane/laneController";
import type { ChipState, DeviceHealth } from "../lane/laneTypes";
import type { LaneServices } from "./laneServices";
import type { LogLevel } from "../host/logLine";
import { PrinterHealth } from "./printerHealth";
import { openPrinterTransport, printerPlace } from "./printerTransport";
import { DeviceLog, deviceLines, logLinkChanges } from "./deviceLog";
import { makePendingPort } from "./ports/pendingPort";
import { makeRefundPort } from "./ports/refundPort";
import { makeDocumentPort } from "./ports/documentPort";
import { LaneSeat } from "./ports/lanePort";
import { NextSaleNews } from "./nextSaleNews";
import { receiptDocument } from "../documents/receiptDocument";
import { createControlCentreClient } from "../support/controlCentreClient";
import { laneDeviceCode } from "../support/deviceCode";
import { hostPostJson } from "../support/hostSupportTransport";
import { makeBackOfficeAccess, makeBackOfficePort } from "./ports/backOfficePort";
import type { BackOfficeAccess, LaneChange } from "../backoffice/backOfficePort";
import { BackOfficeService } from "../backoffice/backOfficeService";
import { loadStoreProfile } from "../backoffice/storeProfile";
import { fallbackStoreIdentity, StoreIdentityHolder } from "./storeIdentity";
import { laneChanges } from "./laneChanges";
import { tillRestart } from "./tillRestart";
import { SwitchedOffAdapter } from "./switchedOffAdapter";
import { openCfdChannel } from "../cfd/cfdChannel";
import { CfdPublisher } from "../cfd/cfdPublisher";
import { RefundService, type RefundServiceDeps } from "../refund/refundService";

/** Where the lane runs: its database, its device bridge and its merged configuration. */
export interface Runtime {
  db: DatabaseClient;
  bridge: HalBridge;
  cfg: LaneConfig;
  /** The application version from the host. */
  version: string;
  /** Which page sells on the lane, as the host holds it. */
  lane: LaneClaim;
  /** The host's word that the lane's counters of change moved, as soon as a write moves them; answers the unsubscribe. */
  changesHeard(listener: (counters: unknown) => void): () => void;
}

/** What the page gives the composition; tests give their own time, ids and timers. */
export interface LaneEnv {
  log(level: LogLevel, message: string): void;
  now?: () => number;
  newId?: () => string;
  /** Starts a repeating timer; the answer stops it. */
  every(ms: number, fn: () => void): () => void;
  /** Runs fn once after ms; the answer cancels it. */
  after(ms: number, fn: () => void): () => void;
  /** Hands an A4 document to the web view's print dialog. */
  printHtml(html: string): void;
  /** Where the customer display reads the offers; null where there is none. */
  storage: Pick<Storage, "setItem"> | null;
  /** PIN hashing cost for a new lane's seed; the seeding's own default when absent. */
  pinIterations?: number;
  /** Starts the page again (a till-settings change takes effect at the next boot), whose sign-in says `because`. */
  reload(because: string): void;
  /** Payment adapters in place of the demo ones, by tender. */
  adapters?: Record<string, PaymentAdapter>;
  /** The waits between payment lookups at start-up recovery; real time when absent. */
  sleep?: (ms: number) => Promise<void>;
}

/** The lane's internals beside its services, for the boot's own checks and the tests. */
export interface LaneParts {
  runtime: Runtime;
  running: RunningConfig;
  clock: HybridLogicalClock;
  repository: LaneRepository;
  audit: AuditLog;
  catalog: CatalogSnapshot;
  market: MarketProfile;
  fiscal: FiscalQueue | null;
  adapterFor(tender: string): PaymentAdapter;
  printerLink: ReconnectingTransport | null;
  /** The printer chip's state, which every controller follows; null without a printer. */
  printerHealth: PrinterHealth | null;
  printer: EscPosPrinter | null;
  scale: Scale | null;
  identity: StoreIdentityHolder;
  saleContext: SaleContext;
  finish: ParkedSaleFinisher;
  pendingService: PendingConfirmationService;
  printReceiptBytes(bytes: Uint8Array): Promise<PrintResult>;
  kickDrawer(): Promise<PrintResult>;
  layoutReceipt(model: ReceiptModel): Uint8Array;
  /** The report of the last recovery this page ran; null before it ran one. */
  recovery: RecoveryReport | null;
  refunds: RefundService;
  refundDeps: RefundServiceDeps;
  backOfficeAccess: BackOfficeAccess;
  restoredCart: { cart: CartSnapshot; message: string } | null;
  latestController(): LaneController | null;
}

const onOff = (b: boolean) => (b ? "on" : "off");

const KEPT_FOR_OWNER: Record<RecoveredFrom, string> = {
  start: "The sale left on screen before the restart was another cashier's: it is kept for them under Recall (F7).",
  page: "The sale left on the page that held the lane was another cashier's: it is kept for them under Recall (F7).",
  switch: "The sale left open at the switch of cashier was another cashier's: it is kept for them under Recall (F7).",
  reload: "The sale left on screen before the reload was another cashier's: it is kept for them under Recall (F7).",
};
/** What the log says a recovery followed. */
const RECOVERED_AFTER: Record<RecoveredFrom, string> = { start: "boot", page: "lane taken over", switch: "switch of cashier", reload: "page reloaded" };

/**
 * Builds every service of the lane in its fixed order; any failing step fails the whole boot,
 * and whatever had started by then (device links, timers) is stopped again.
 */
export async function composeLane(runtime: Runtime, env: LaneEnv): Promise<{ services: LaneServices; parts: LaneParts }> {
  const stops: Array<() => unknown> = [];
  try {
    return await build(runtime, env, stops);
  } catch (e) {
    for (const stop of stops) await Promise.resolve(stop()).catch(() => undefined);
    throw e;
  }
}

async function build(runtime: Runtime, env: LaneEnv, stops: Array<() => unknown>): Promise<{ services: LaneServices; parts: LaneParts }> {
  const { db, bridge, cfg } = runtime;
  const now = env.now;
  const log = env.log;

  // The loaded settings have been judged whole (configStore): a live lane here has its integrations off.
  const live = cfg.mode === "live";
  const badgeKey = fromHex(storedBadgeKey(cfg));
  log(
    "INFO",
    `boot: config loaded (mode ${cfg.mode}, store ${cfg.storeCode}, till ${cfg.terminalCode}, E-VAT ${onOff(cfg.features.evat)}, card ${onOff(cfg.features.card)}, MoMo ${onOff(cfg.features.momo)})`,
  );

  // A lane made live takes no demo credential in any mode: switched to training, it is still the
  // store's lane, with the store's staff and sales.
  const madeLive = live || (await readLaneOrigin(db))?.mode === "live";
  const { pinIterations } = env;
  if (madeLive) {
    const line = clearedLine(await clearDemoCredentials(db, cfg, badgeKey, { now, pinIterations }));
    if (line !== null) log("INFO", line);
  }
  await seedLaneDatabase(db, structuredClone(cfg), { badgeKey, demoCatalog: !live, now, pinIterations });
  log("INFO", "boot: database seeded / checked");

  /** Whether `reading` read; one that failed is said in the log, as `what` not read again. */
  const readOrSay = (what: string, reading: Promise<unknown>) =>
    reading.then(
      () => true,
      (e: unknown) => {
        log("WARN", `${what} not read again: ${errorText(e)}`);
        return false;
      },
    );
  // Read before anything they count: whatever any page of the lane writes from here on is read
  // again once this page holds what it reads below.
  const changes = await laneChanges({ read: () => bridge.invoke("lane_changes"), heard: runtime.changesHeard, log });
  stops.push(() => changes.close());

  const running = new RunningConfig(bridge, cfg);

  const support = createControlCentreClient({
    db,
    cfg: structuredClone(running.value),
    appVersion: runtime.version,
    deviceCode: await laneDeviceCode(running),
    saveConfig: (copy) => running.saveConfigSection("controlCentre", copy.controlCentre),
    postJson: hostPostJson(bridge),
    log,
    clock: now,
    timers: {
      setTimeout: (fn, ms) => stops.push(env.after(ms, fn)),
      setInterval: (fn, ms) => stops.push(env.every(ms, fn)),
    },
  });

  const clock = new HybridLogicalClock(cfg.terminalCode, now);
  const repository = new LaneRepository(db, { storeId: cfg.storeId, terminalId: cfg.terminalId, hlc: clock, now, newId: env.newId });
  const audit = new AuditLog(db, cfg.terminalId, clock, now, env.newId);
  const auth = new AuthService(db, audit, {
    storeBadgeKey: badgeKey,
    idleLockMs: idleLockMs(cfg),
    now,
    publicBadges: madeLive ? DEMO_BADGES : [],
    log,
    // A sign-in goes by what the lane now holds: a till settings change meanwhile starts the page again.
    beforeSignIn: async () => void (await changes.catchUp()),
  });
  const shift = new ShiftService(repository, audit, {
    storeId: cfg.storeId,
    terminalId: cfg.terminalId,
    timezone: cfg.timezone,
    hlc: clock,
    varianceToleranceMinor: cfg.shift.varianceToleranceMinor,
    now,
    newId: env.newId,
    log,
  });

  const catalog = await openCatalog(db, cfg.storeId);
  log("INFO", `boot: catalogue loaded (${catalog.productCount} products)`);
  // A scan asks these at once whether it is a staff badge; a failed read again keeps the last, and
  // reads again run one at a time, so the last one asked is the one that stays.
  const badges = await holdEnrolledBadges(db, badgeKey);
  const readBadgesAgain = oneAtATime(() => readOrSay("staff badges", badges.reload()));

  const market: MarketProfile = cfg.features.evat ? MARKET_GH : { ...MARKET_GH, fiscal: { ...MARKET_GH.fiscal, mode: "none" } };
  const fmt = moneyFormatter(market.currency, market.locale).fmt;

  try {
    const offers = await db.all<{ name: string }>("SELECT name FROM promotion WHERE deleted = 0 LIMIT 3", []);
    env.storage?.setItem("pos-offers", JSON.stringify(offers.map((o) => o.name)));
  } catch {
    // the customer display shows no offers
  }

  const authority = cfg.features.evat && !live ? new SimulatedFiscalAuthority(now) : null;
  const fiscal = authority
    ? new FiscalQueue(authority, repository, { now, maxDeferMs: market.fiscal.maxDeferMs, blockSalesAfterMs: market.fiscal.blockSalesAfterMs })
    : null;

  const cardSim = new DemoCardTerminal(now);
  const momoSim = new DemoMobileMoneyGateway();
  const momoAdapter = new MobileMoneyAdapter("MoMo", momoSim, { pollMs: 700 });
  const cardAdapter: PaymentAdapter = cfg.features.card && !live ? cardSim : new SwitchedOffAdapter("Card terminal");
  const mobileAdapter: PaymentAdapter = cfg.features.momo && !live ? momoAdapter : new SwitchedOffAdapter("Mobile Money");
  const providerTimeoutMs = (tender: string) => (tender === "mobile_money" ? cfg.payments.momoTimeoutSeconds : cfg.payments.cardTimeoutSeconds) * 1000;
  // Every caller reaches a provider held to its time-out: the lane, recovery, parked checks, refunds.
  const bounded = (tender: string, adapter: PaymentAdapter) => boundedAdapter(adapter, providerTimeoutMs(tender));
  const givenAdapters = new Map(Object.entries(env.adapters ?? {}).map(([tender, adapter]) => [tender, bounded(tender, adapter)]));
  const boundedMobile = bounded("mobile_money", mobileAdapter);
  const boundedCard = bounded("card", cardAdapter);
  const adapterFor = (tender: string): PaymentAdapter => givenAdapters.get(tender) ?? (tender === "mobile_money" ? boundedMobile : boundedCard);

  const printerType = cfg.hardware.printer.type ?? "none";
  const printerLink = openPrinterTransport(bridge, cfg);
  if (printerLink) stops.push(() => printerLink.close());
  const printer = printerLink ? new EscPosPrinter(printerLink, { supportsStatus: printerType === "tcp" || printerType === "serial" }) : null;
  let printerHealth: PrinterHealth | null = null;
  if (printerLink && printer) {
    const ask = printer.o.supportsStatus ? () => printer.status().then(refusalOf) : null;
    printerHealth = new PrinterHealth(printerLink, ask, deviceLines(`printer at ${printerPlace(cfg)}`, log), env.after);
  }

  let scale: Scale | null = null;
  let simScale: SimulatedScale | null = null;
  const scaleCfg = cfg.hardware.scale;
  if (scaleCfg.type === "simulated") {
    simScale = new SimulatedScale(now);
    scale = simScale;
  } else if (scaleCfg.type === "serial") {
    const link = new ReconnectingTransport("scale", () =>
      openSerialStream(bridge, "scale", { path: scaleCfg.path ?? "", baudRate: scaleCfg.baudRate ?? 9600 }),
    );
    logLinkChanges(link, new DeviceLog(`scale at ${scaleCfg.path ?? ""}`, log), env.after);
    void link.start();
    stops.push(() => link.close());
    scale = new ScaleDriver(link, new MtSicsProtocol());
  }

  const cfdChannel = openCfdChannel("pos-cfd");
  const publisher = new CfdPublisher(cfdChannel, 2000, { now: now ?? Date.now, every: env.every });
  stops.push(() => publisher.dispose(), () => cfdChannel.close());
  // The customer sees the sale of the page that sells, and no other: a page of the development
  // server speaks to the display only from its first sale on, and falls silent when it loses the lane.
  if (!runtime.lane.sole) publisher.pause();

  let latest: LaneController | null = null;
  let report: RecoveryReport | null = null;
  let restoredCart: { cart: CartSnapshot; message: string; from: RecoveredFrom } | null = null;
  // Said to the next cashier who sells here: a sale completed just before the stop, another
  // cashier's restored sale kept for them, or what became of the sales kept for her.
  const news = new NextSaleNews();
  // Once told, news is no news at the next start or sign-in: a completed sale's checkpoint goes
  // (a stop before anyone signs in leaves it for the next start to tell), and she has heard what
  // became of her kept sales.
  const forgetCompleted = (saleId: string) => () =>
    repository.forgetCheckpoint(saleId).catch((e: unknown) => logNotSaved(log, `the end of the completed sale ${saleId}`, e));
  const heardKept = (employeeId: string, saleIds: string[]) => () =>
    audit
      .append(...saleIds.map((saleId) => keptSaleHeard(employeeId, saleId)))
      .catch((e: unknown) => logNotSaved(log, `the record that ${employeeId} heard what became of their kept sales`, e));
  // How often this page lost the lane: a recovery that lost it on the way leaves what it found to the next holder.
  let losses = 0;
  const seat = new LaneSeat({
    claim: runtime.lane,
    recover: async (from) => {
      const held = losses;
      const stillHeld = () => losses === held;
      const found = await recoverLane(repository, audit, adapterFor, { fmt, from, now, newId: env.newId, sleep: env.sleep, stillHeld }).catch(
        notSaved(log, `${RECOVERED_AFTER[from]}: the recovery`),
      );
      if (found.message) log("WARN", `${RECOVERED_AFTER[from]}: ${found.message}`);
      if (!stillHeld()) return;
      report = found;
      restoredCart = report.cart ? { cart: report.cart, message: report.message ?? "Sale restored", from } : null;
      if (!report.cart && report.completed && report.message) news.tell({ text: report.message, heard: forgetCompleted(report.completed.saleId) });
    },
    handOver: async (employeeId) => {
      await news.heard();
      news.dropPersonal();
      const kept = await readKeptSaleNews(db, employeeId).catch((e: unknown) => {
        log("WARN", `what became of the sales kept for ${employeeId} not read: ${errorText(e)}`);
        return [];
      });
      if (kept.length > 0) {
        const heard = heardKept(employeeId, kept.map((k) => k.saleId));
        news.tell({ text: keptSaleNewsText(kept, market.timezone), for: employeeId, heard });
      }
      const held = restoredCart;
      if (held?.cart.suspendedBy === employeeId) return;
      if (held) {
        // A sale is restored only to the cashier it was checkpointed for: under another's name it
        // is kept for its own, as a switch of cashier keeps it, with what it took said, and their
        // next sign-in brings it back; meanwhile it waits among the suspended sales.
        const { id, suspendedBy } = held.cart;
        await repository.saveSuspended({ ...held.cart, keptMessage: held.message }).catch(notSaved(log, `the sale ${id} kept for ${suspendedBy}`));
        restoredCart = null;
        news.tell({ text: KEPT_FOR_OWNER[held.from] });
      }
      const back = await repository.takeKept(employeeId).catch(notSaved(log, `the return of the sale kept for ${employeeId}`));
      if (!back) return;
      restoredCart = { cart: back, message: back.keptMessage ?? "Sale restored", from: "switch" };
      log("INFO", `sale ${back.id}, kept for ${employeeId}, is given back to them as they sign in`);
    },
    stopSelling: async (taken) => {
      // Nothing reaches the controller of a page that lost the lane, nor the customer display; a
      // sale restored here and not yet shown is still in the lane's checkpoint, for the page that
      // takes the lane.
      publisher.pause();
      const selling = latest;
      latest = null;
      losses += 1;
      restoredCart = null;
      news.clear();
      await selling?.stopSelling(taken);
    },
  });
  // A cashier who leaves the lane with a sale open (Switch cashier on the lock screen, or another
  // cashier signing in) finds it again at their next sign-in, as after a restart: its electronic
  // payments are voided, the cash it took is kept with it, and nobody's next sale overwrites it.
  const keepFor = (selling: LaneController) => {
    const { id, name } = selling.cashier;
    const left = selling.letGo();
    const held = losses;
    const stillHeld = () => losses === held;
    let found: RecoveryReport | null = null;
    return async () => {
      const sale = await left;
      if (!sale || !stillHeld()) return;
      try {
        found ??= await recoverLane(repository, audit, adapterFor, { fmt, from: "switch", kept: sale, now, newId: env.newId, sleep: env.sleep, stillHeld });
        // The lane went to another page meanwhile: the sale is in its checkpoint, for that page.
        if (!found.cart) return;
        const message = found.message ?? "Sale restored";
        await repository.saveSuspended({ ...found.cart, keptMessage: message });
        log("WARN", `switch of cashier: the open sale ${found.cart.id} of ${name} (${id}) is kept for them until they sign in again, told: ${message}`);
      } catch (e) {
        const why = withoutStatement(errorText(e));
        log("ERROR", `switch of cashier: the open sale ${sale.id} of ${name} (${id}) could not be kept for them: ${why}`);
        throw new Error(`${name}'s open sale could not be kept for them (${why})`);
      }
    };
  };
  auth.onChange(() => {
    const selling = latest;
    const employee = auth.current?.employee;
    if (!selling) return;
    // The same cashier, read again after a save to the staff records: renamed, perhaps.
    if (selling.cashier.id === employee?.id) {
      selling.renameCashier(employee.displayName);
      return;
    }
    latest = null;
    seat.keepSale(keepFor(selling));
  });
  // The window holds the lane from its load, and recovers as it starts; a page of the development
  // server takes the lane, and recovers, when its cashier signs in.
  if (runtime.lane.sole) await seat.take(false);
  stops.push(runtime.lane.onLost((why) => seat.lost(why)));
  // The customer's receipt choice on the display reaches the sale on screen.
  publisher.onCustomerAction((action) => latest?.customerAction(action));
  stops.push(env.every(60_000, () => void latest?.refreshFiscalHealth()));

  const identity = new StoreIdentityHolder(cfg, (await loadStoreProfile(db, cfg.storeId)) ?? fallbackStoreIdentity(cfg));
  identity.apply(identity.profile);
  const saleContext = identity.saleContext;

  const documents = makeDocumentPort(() => identity.profile, market, env.printHtml, () => changes.catchUp());

  const receiptColumns = printerType === "none" ? 42 : (cfg.hardware.printer.columns ?? 42);
  const layoutReceipt = (model: ReceiptModel) =>
    renderTextReceipt(model, { columns: receiptColumns, openDrawer: false, logoRaster: identity.logoRaster() });
  let lastReceipt = "";
  const printReceiptBytes = async (bytes: Uint8Array): Promise<PrintResult> => {
    lastReceipt = escPosToText(bytes);
    // Without a printer nothing reached paper: the done step must offer the A4 copy, not claim a receipt.
    return printer && printerHealth ? printerHealth.printed(await printer.print(bytes)) : { ok: false, reason: "no_printer" };
  };
  const kickDrawer = async (): Promise<PrintResult> => (printer ? printer.openDrawer(cfg.hardware.drawerPin) : { ok: true });
  const writeAudit = (entry: AuditEntry) =>
    audit
      .append({ action: entry.action, employeeId: entry.employeeId, approverId: entry.approverId ?? null, entityId: entry.entityId, detail: entry.detail, at: entry.at })
      .catch(notSaved(log, `the audit entry ${entry.action}${entry.entityId ? ` of ${entry.entityId}` : ""}`));

  // A sale or payment the lane could not record (a full disk) is said to the cashier in a toast
  // that goes; the log keeps it for whoever looks into the day.
  const saveSale = (records: SaleRecords, options?: SaveSaleOptions) =>
    repository.saveCompletedSale(records, options).catch(notSaved(log, `sale ${records.sale.receipt_no}`));
  // Taking the number writes the counter: a sale or a refund that stops there has its line too.
  const nextReceiptSeq = () => repository.nextSeq("receipt").catch(notSaved(log, "the next receipt number"));

  // The sale in progress is written at each change: a full disk leaves one line, not one per key.
  const checkpointed = notSavedOnce(log);

  const pendingListeners = new Set<(list: PendingView[]) => void>();
  const finish = makeParkedSaleFinisher({
    market,
    fiscal,
    saveSale,
    nextReceiptSeq,
    print: printReceiptBytes,
    layoutReceipt,
    catalog: catalog.catalog,
    saleContext,
    currentTillSession: async () => (await shift.current())?.id ?? null,
    now,
  });
  const pendingService = new PendingConfirmationService({
    db,
    adapterFor,
    ttlMs: cfg.payments.pendingTtlMinutes * 60_000,
    audit: writeAudit,
    notify: (tone, text) => latest?.notify(tone, text),
    finish,
    onChange: (list) => {
      for (const listener of pendingListeners) listener(list);
    },
    now,
  });
  stops.push(env.every(3_000, () => void pendingService.tick()));
  const pending = makePendingPort(pendingService, auth, pendingListeners, now ?? Date.now);

  const refundDeps: RefundServiceDeps = {
    db,
    market,
    audit,
    hlc: clock,
    fiscal,
    adapterFor,
    nextReceiptSeq,
    ctx: saleContext,
    providerTimeoutMs,
    now,
    newId: env.newId,
    after: env.after,
    log,
  };
  const refunds = new RefundService(refundDeps);
  const refundPort = makeRefundPort({
    service: refunds,
    auth,
    shift,
    cfg,
    layoutReceipt,
    printReceiptBytes,
    kickDrawer: printer ? kickDrawer : null,
    printDocument: (model) => void changes.catchUp().then(() => env.printHtml(receiptDocument(model, identity.profile))),
    catchUp: () => changes.catchUp(),
    log,
  });

  let workOpen = false;
  const startAgain = tillRestart(env, () => ({ sale: latest?.store.get() ?? null, workOpen }));

  const backOfficeAccess = makeBackOfficeAccess({
    db,
    auth,
    cfg,
    running,
    audit: { append: writeAudit, idle: () => audit.idle() },
    log,
    saleOnScreen: () => latest?.store.get().saleActive ?? false,
    changes,
    tillSaved: () => startAgain(false),
    demoLane: !(await mayRunLive(db)),
  });

  // What this page holds of what a save on any page of the lane changed, read again: the next scan
  // sells at the saved price, the next document carries the saved details, the next tap of a badge
  // finds its holder. Lines already rung keep the price they were rung at. Each answers whether it
  // read: one that failed is read again at the page's next check.
  const readCatalogueAgain = async () => {
    const read = await readOrSay(
      "the catalogue",
      catalog.reload().then((count) => log("INFO", `catalogue reloaded (${count} products)`)),
    );
    return (await readBadgesAgain()) && read;
  };
  const readStoreAgain = oneAtATime(() =>
    readOrSay(
      "the store's details",
      loadStoreProfile(db, cfg.storeId).then((profile) => {
        identity.apply(profile ?? fallbackStoreIdentity(cfg));
        log("INFO", "store details read again");
      }),
    ),
  );
  const readStaffAgain = oneAtATime(async () => {
    const read = [
      await readBadgesAgain(),
      await readOrSay("the signed-in employee", auth.readSignedInAgain()),
      await readOrSay("the back office's user", backOfficeAccess.readUserAgain()),
    ];
    return read.every(Boolean);
  });
  const readAgain: Record<Exclude<LaneChange, "till">, () => Promise<boolean>> = { catalogue: readCatalogueAgain, store: readStoreAgain, staff: readStaffAgain };
  const CHANGED: Record<Exclude<LaneChange, "till">, string> = { catalogue: "the catalogue", store: "the store's details", staff: "the staff records" };
  changes.readWith(async (change, elsewhere) => {
    if (change === "till") {
      startAgain(elsewhere);
      return true;
    }
    const read = await readAgain[change]();
    if (read && elsewhere) log("INFO", `${CHANGED[change]} changed on another page: read again`);
    return read;
  });

  const backOffice = makeBackOfficePort({
    access: backOfficeAccess,
    service: new BackOfficeService({
      db,
      audit,
      hlc: clock,
      storeId: cfg.storeId,
      badgeKey,
      now,
      newId: env.newId,
      pinIterations,
      isDemoBadge: (uid) => auth.publicBadge(uid) !== undefined,
      refusesPrintedPins: madeLive,
    }),
    profile: { db, audit, hlc: clock, storeId: cfg.storeId, now },
    support,
    appVersion: runtime.version,
    preview: { terminalCode: cfg.terminalCode, timezone: market.timezone, currency: market.currency, locale: market.locale },
    now: now ?? Date.now,
    printHtml: env.printHtml,
    log,
    changes,
    saveDownload: (file) => bridge.invoke<{ path: string }>("download_save", { file }).then((saved) => saved.path),
  });

  const makeController = (actor: Actor, cashierName: string, tillSessionId: string): LaneController => {
    const context = identity.contextForController(tillSessionId);
    // Before the controller's first publish: from it on, the customer sees this page's sale.
    publisher.resume();
    const controller = new LaneController({
      market,
      catalog: catalog.catalog,
      codes: catalog.codes,
      search: (text) => catalog.search(text),
      cashier: actor,
      cashierName,
      authenticate: (text) => auth.verifySupervisor(text),
      badgeHolder: (uid) => auth.badgeHolder(uid),
      isBadge: badges.isBadge,
      paymentAdapter: adapterFor,
      scale,
      ...(printerHealth && { onPrinterStatus: (fn: (state: ChipState) => void) => printerHealth.onChange(fn) }),
      print: printReceiptBytes,
      openDrawer: kickDrawer,
      fiscal,
      saveSale,
      saveSuspended: (snapshot) => repository.saveSuspended(snapshot).catch(notSaved(log, `the suspended sale ${snapshot.id}`)),
      loadSuspended: () => repository.loadSuspended(),
      // Taken off the suspended sales before it is recalled: a refusal leaves it there.
      removeSuspended: (id) => repository.removeSuspended(id).catch(notSaved(log, `the recall of suspended sale ${id}`)),
      nextReceiptSeq,
      audit: writeAudit,
      journalPayment: (transition, request) =>
        repository.journalPayment(transition, request).catch(notSaved(log, `the record of payment ${transition.paymentId} (${transition.to})`)),
      checkpoint: (snapshot) => checkpointed(snapshot ? `the sale in progress ${snapshot.id}` : "the end of the sale in progress", repository.checkpoint(snapshot)),
      publishCfd: (state) => publisher.publish(state),
      saleContext: context,
      parkPending: (parking) => pendingService.park(parking),
      momoTimeoutMs: providerTimeoutMs("mobile_money"),
      paymentTimeouts: { cardMs: providerTimeoutMs("card") },
      externalRefUsed: (tender, reference) => repository.externalRefUsed(tender, reference),
      integrated: { card: cfg.features.card, momo: cfg.features.momo },
      layoutReceipt,
      catchUp: () => changes.catchUp(),
      ...(now ? { now } : {}),
      ...(env.newId ? { newId: env.newId } : {}),
    });
    const health: Partial<DeviceHealth> = {
      scanner: "ok",
      scale: scale ? "ok" : "off",
      printer: printerHealth?.state ?? "off",
      payment: cfg.features.card || cfg.features.momo ? "ok" : "off",
      evat: cfg.features.evat ? "ok" : "off",
    };
    controller.setDeviceHealth(health);
    const told = news.takeFor(actor.employeeId);
    if (restoredCart && restoredCart.cart.suspendedBy === actor.employeeId) {
      // One toast says both: a second one would hide what the cashier's own sale took.
      controller.restoreCart(restoredCart.cart, told ? `${restoredCart.message} ${told}` : restoredCart.message);
      restoredCart = null;
    } else if (told) controller.notify("warning", told);
    void controller.refreshFiscalHealth();
    latest = controller;
    return controller;
  };

  const services: LaneServices = {
    cfg,
    auth,
    shift,
    fmt,
    makeController,
    openDrawer: () => void kickDrawer(),
    sims: { scale: simScale, card: cardSim, momo: momoSim, authority, lastReceipt: () => lastReceipt },
    pending,
    refunds: refundPort,
    backOffice,
    documents,
    support,
    lane: seat,
    workOnScreen: (open) => void (workOpen = open),
  };
  const parts: LaneParts = {
    runtime, running, clock, repository, audit, catalog, market, fiscal, adapterFor, printerLink, printerHealth, printer, scale,
    identity, saleContext, finish, pendingService, printReceiptBytes, kickDrawer, layoutReceipt, refunds, refundDeps, backOfficeAccess,
    get recovery() {
      return report;
    },
    get restoredCart() {
      return restoredCart;
    },
    latestController: () => latest,
  };
  return { services, parts };
}
