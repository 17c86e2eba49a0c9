import { useEffect, useLayoutEffect, useReducer, useRef, useState, type ReactNode } from "react";
import type { BackOfficePort } from "../backoffice/backOfficePort";
import type { DocumentPort } from "./documentPort";
import type { PendingPort } from "./pendingPort";
import type { RefundPort } from "../refund/refundPort";
import { BackOfficeScreen } from "../backoffice/BackOfficeScreen";
import { RefundScreen } from "../refund/RefundScreen";
import type { AuthService, EmployeeSummary } from "../core/staff/authService";
import type { Actor } from "../core/staff/permissions";
import type { TillSession } from "../core/till/shiftRows";
import type { ShiftReport } from "../core/till/shiftReport";
import type { ShiftService } from "../core/till/shiftService";
import { errorText } from "../core/errorText";
import { watchInputClock } from "../lane/inputClock";
import type { LaneController } from "../lane/laneController";
import type { WedgeOptions } from "../lane/wedgeDetector";
import { ControllerHolder } from "./controllerHolder";
import { keepPressesWhereTheyStarted } from "./keyPressOrigin";
import { LaneElsewhereScreen, laneNotTakenText, type ChangeOwed, type LaneAway } from "./LaneElsewhereScreen";
import type { LanePort } from "./lanePort";
import { LockScreen } from "./LockScreen";
import { logOut } from "./logOut";
import { OpenShiftScreen } from "./OpenShiftScreen";
import { PendingPaymentsScreen } from "./PendingPaymentsScreen";
import { PosScreen } from "./PosScreen";
import { ReaderContext, useReaderHub } from "./readerHub";
import { ScreenBoundary, type ScreenLog } from "./ScreenBoundary";
import { ShiftMenu } from "./ShiftMenu";
import { SignInScreen } from "./SignInScreen";
import { UnderLock } from "./UnderLock";

export interface AppShellProps {
  auth: AuthService;
  shift: ShiftService;
  title: string;
  fmt(minor: number): string;
  makeController(actor: Actor, employee: EmployeeSummary, till: TillSession): LaneController;
  openDrawer(): void;
  pending?: PendingPort;
  refunds?: RefundPort;
  backOffice?: BackOfficePort;
  documents?: DocumentPort;
  wedge?: WedgeOptions;
  /** The lane's log, where a screen that fails to draw is reported. */
  log?: ScreenLog;
  /** Which page of the lane sells; without it this page is the lane's only one. */
  lane?: LanePort;
  /** Told whether a workspace or the shift menu is open: what is done there is not cut short by a start. */
  onWorkOpen?: (open: boolean) => void;
  /** Why the lane started this page again, said on its sign-in until someone signs in. */
  startNote?: string | null;
}

const OPEN_STATUSES = (status: string) => status !== "confirmed" && status !== "cancelled";

/**
 * Decides what the cashier sees and keeps one controller per cashier and till session. A screen
 * that fails to draw leaves a card in its place (the boundaries sit below this shell's own state),
 * and the controller, with the sale, lives on here, so the lane sells again once the card is dismissed.
 */
export function AppShell(props: AppShellProps) {
  const { auth, shift } = props;
  const [, bump] = useReducer((n: number) => n + 1, 0);
  const [till, setTill] = useState<TillSession | null | undefined>(undefined);
  const [menuOpen, setMenuOpen] = useState(false);
  const [action, setAction] = useState<string | null>(null);
  const [controllers] = useState(() => new ControllerHolder<LaneController>());
  // Whether this page sells: "checking" while its claim on the lane is being answered.
  const [lane, setLane] = useState<"checking" | "held" | LaneAway>(props.lane ? "checking" : "held");
  const [laneError, setLaneError] = useState("");
  const [startNote, setStartNote] = useState(props.startNote ?? null);

  const { onWorkOpen } = props;
  useEffect(() => onWorkOpen?.(action !== null || menuOpen), [onWorkOpen, action, menuOpen]);

  const readTill = () => void shift.current().then(setTill);
  useEffect(readTill, [shift]);
  // The Z report this page showed as its shift closed, and the one that closed the till's last
  // shift: a lane stopped as the close was stored showed none, and its next shift's screen says so.
  // Z numbers only grow, so a last Z still being read again after this page's close is not news.
  const [zShown, setZShown] = useState<number | null>(null);
  const [lastZ, setLastZ] = useState<ShiftReport | null>(null);
  useEffect(() => {
    if (till !== null) return;
    let current = true;
    void shift.lastZReport().then(
      (report) => current && setLastZ(report),
      (e: unknown) => props.log?.("WARN", `the last Z report was not read: ${errorText(e)}`),
    );
    return () => {
      current = false;
    };
  }, [till, shift]);
  useEffect(() => auth.onChange(bump), [auth]);
  useEffect(() => keepPressesWhereTheyStarted(window), []);
  // Ahead of every other input handler: the reader's detector and the dialogs read when a key or a
  // click happened.
  useLayoutEffect(() => watchInputClock(window), []);
  const reader = useReaderHub(props.wedge);

  useEffect(() => {
    const touch = () => auth.touch();
    window.addEventListener("pointerdown", touch, { capture: true });
    window.addEventListener("keydown", touch, { capture: true });
    const timer = setInterval(() => void auth.tick(), 5000);
    return () => {
      window.removeEventListener("pointerdown", touch, { capture: true });
      window.removeEventListener("keydown", touch, { capture: true });
      clearInterval(timer);
    };
  }, [auth]);

  const session = auth.current;
  // The shift menu and a workspace belong to the cashier who opened them: the next one starts at the
  // till. Reset while rendering, not in an effect, so a key the new cashier presses at once is not undone.
  const signedIn = session?.employee.id ?? null;
  const [openedBy, setOpenedBy] = useState(signedIn);
  if (openedBy !== signedIn) {
    setOpenedBy(signedIn);
    setMenuOpen(false);
    setAction(null);
    if (props.lane) setLane("checking");
    if (signedIn !== null) setStartNote(null);
  }

  // Each cashier who signs in takes the lane before selling; the answer of an earlier sign-in is stale.
  const claims = useRef(0);
  const claim = async (take: boolean) => {
    const port = props.lane;
    if (!port || signedIn === null) return;
    const seq = ++claims.current;
    const standing = await port.claim(signedIn, take);
    if (seq !== claims.current) return;
    setLaneError("");
    setLane(standing);
    // Another page may have opened or closed the shift meanwhile.
    if (standing === "held") readTill();
  };
  const claimOrSay = (take: boolean) =>
    claim(take).catch((e: unknown) => {
      setLaneError(laneNotTakenText(e));
      setLane("failed");
    });
  useEffect(() => {
    if (signedIn === null) return;
    void claimOrSay(false);
    // Once per cashier who signs in.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [signedIn, props.lane]);
  // The lane this page waits for comes free (or goes to a page that asked after it) with the cashier of now.
  const turn = useRef(claimOrSay);
  turn.current = claimOrSay;
  // The change the sale completed here still owes when the lane goes to another page: said in the notice in its place.
  const selling = useRef<LaneController | null>(null);
  const [changeOwed, setChangeOwed] = useState<ChangeOwed | null>(null);
  useEffect(() => {
    const offLost = props.lane?.onLost((why) => {
      claims.current++;
      const step = selling.current?.store.get().overlay;
      setChangeOwed(step?.kind === "done" && step.changeMinor > 0 ? { changeText: step.changeText, receiptNo: step.receiptNo } : null);
      setLane(why);
      // The menu's cash movements and close are the selling page's; a workspace stays open.
      setMenuOpen(false);
    });
    const offTurn = props.lane?.onTurn((next) => {
      if (next === "free") void turn.current(true);
      else {
        claims.current++;
        setLane("elsewhere");
      }
    });
    return () => {
      offLost?.();
      offTurn?.();
    };
  }, [props.lane]);

  let controller: LaneController | null = null;
  if (session && till && lane === "held")
    controller = controllers.hold(session.employee.id, till.id, () => props.makeController(session.actor, session.employee, till));
  else if (!session || till === null || lane !== "held") controllers.drop();
  selling.current = controller;
  if (controller && changeOwed) setChangeOwed(null);

  const { pending, refunds, backOffice } = props;
  useEffect(() => {
    if (!controller || !pending) return;
    const apply = (list: Array<{ status: string }>) => controller.setPendingCount(list.filter((p) => OPEN_STATUSES(p.status)).length);
    void pending.list().then(apply);
    return pending.onChange(apply);
  }, [controller, pending]);

  const boundary = (screen: ReactNode) => (
    <ReaderContext value={reader}>
      <ScreenBoundary name="Till" log={props.log}>
        {screen}
      </ScreenBoundary>
    </ReaderContext>
  );
  if (!session) return boundary(<SignInScreen auth={auth} title={props.title} log={props.log} note={startNote} />);
  if (lane === "checking") return null;

  const closeAction = () => setAction(null);
  const state = controller?.store.get();
  // A paid sale showing "Sale complete" is finished: it holds back none of the shift menu's actions.
  // Refund and Back office start the next sale first, as "Next customer" does, so that the step
  // of a sale done with is not what shows when the cashier comes back.
  const saleDone = state?.overlay.kind === "done";
  const saleOnScreen = (state?.saleActive ?? false) && !saleDone;
  // The shift menu, the workspaces and the lock screen, above the lane or above the page's notice
  // that another page sells. Without the lane the menu keeps to what does not sell. The lock lies
  // above them all and keeps them as they were (a workspace with its unsaved edits) for the unlock.
  const above = (
    <>
      <UnderLock locked={session.locked}>
        {menuOpen && till && (
          <ShiftMenu
            auth={auth}
            shift={shift}
            fmt={props.fmt}
            openDrawer={props.openDrawer}
            saleActive={saleOnScreen}
            pendingCount={state?.pendingCount ?? 0}
            laneElsewhere={!controller}
            log={props.log}
            onClose={() => {
              setMenuOpen(false);
              readTill();
            }}
            onShiftClosed={(report) => {
              setZShown(report.number);
              // The cashier saw "Sale complete" before closing: nothing of that sale is left for the next start to tell.
              if (saleDone) controller?.newSale();
            }}
            onReportDocument={props.documents ? (report) => props.documents?.report(report) : undefined}
            onAction={(name) => {
              setMenuOpen(false);
              if (saleDone && name !== "pending") controller?.newSale();
              setAction(name);
            }}
          />
        )}
        {action === "pending" && pending && (
          <ScreenBoundary name="Pending payments" log={props.log} onClose={closeAction}>
            <PendingPaymentsScreen
              port={pending}
              fmt={props.fmt}
              onClose={closeAction}
              canTakeBack={!!controller && !state?.saleActive}
              onTakeBack={(cart) => controller?.restoreCart(cart, "Cart taken back: the parked payment failed. Take payment again.")}
            />
          </ScreenBoundary>
        )}
        {action === "refund" && refunds && (
          <ScreenBoundary name="Refund" log={props.log} onClose={closeAction}>
            <RefundScreen port={refunds} fmt={props.fmt} onClose={closeAction} locked={session.locked} />
          </ScreenBoundary>
        )}
        {action === "backoffice" && backOffice && (
          <ScreenBoundary name="Back office" log={props.log} onClose={closeAction}>
            <BackOfficeScreen port={backOffice} fmt={props.fmt} onClose={closeAction} />
          </ScreenBoundary>
        )}
      </UnderLock>
      {session.locked && <LockScreen auth={auth} log={props.log} />}
    </>
  );

  if (lane !== "held")
    return boundary(
      <LaneElsewhereScreen
        away={lane}
        error={laneError}
        changeOwed={changeOwed}
        onTake={() => claim(lane === "elsewhere" || lane === "taken")}
        onMenu={till ? () => setMenuOpen(true) : undefined}
        onLogout={() => logOut(auth, props.log)}
        badgeHolder={(text) => auth.badgeHolder(text)}
        locked={session.locked || action !== null || menuOpen}
      >
        {above}
      </LaneElsewhereScreen>,
    );
  if (till === undefined) return null;
  if (till === null)
    return boundary(
      <>
        <OpenShiftScreen
          shift={shift}
          actor={session.actor}
          name={session.employee.displayName}
          fmt={props.fmt}
          onOpened={readTill}
          onLogout={() => logOut(auth, props.log)}
          badgeHolder={(text) => auth.badgeHolder(text)}
          locked={session.locked}
          unseenZ={lastZ !== null && (zShown === null || lastZ.number > zShown) ? lastZ : null}
          onReportDocument={props.documents ? (report) => props.documents?.report(report) : undefined}
        />
        {session.locked && <LockScreen auth={auth} log={props.log} />}
      </>,
    );

  const c = controller!;
  return boundary(
    <PosScreen
      c={c}
      // The shift menu, like a workspace, sits over the sale: keys and scans are not the sale's meanwhile.
      locked={session.locked || action !== null || menuOpen}
      underLock={session.locked}
      onMenu={() => setMenuOpen(true)}
      onAction={(name) => {
        if (name !== "receipt-pdf") setAction(name);
        else if (props.documents && c.lastReceiptModel) props.documents.receipt(c.lastReceiptModel);
      }}
    >
      {above}
    </PosScreen>,
  );
}
