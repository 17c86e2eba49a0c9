import { useEffect, useRef, useState } from "react";
import { AppShell } from "../screens/AppShell";
import { FitToScreen } from "../screens/FitToScreen";
import { bootLane } from "./bootLane";
import { DemoToolsPanel } from "./DemoToolsPanel";
import type { LaneServices } from "./laneServices";
import { logLine } from "../host/logLine";
import { FirstStartRefused, hostFacts } from "./runtime";
import { takeStartNote } from "./startNote";
import { BootFailureScreen, StartingScreen } from "./StartupScreens";
import { errorText } from "../core/errorText";
import { shownText } from "../core/config/shownText";

/** Why the lane could not start, and, where the cause can be put right while it shows, how to look again. */
interface Failure {
  message: string;
  lookAgain?: () => Promise<string>;
}

/** The page's root: boots the lane once, then shows the lane, or why it could not start. */
export function App() {
  const [services, setServices] = useState<LaneServices | null>(null);
  const [failure, setFailure] = useState<Failure | null>(null);
  const failed = (message: string) => setFailure({ message });
  const booted = useRef(false);

  useEffect(() => {
    const onError = (e: ErrorEvent) => {
      logLine("ERROR", `script: ${e.message} at ${e.filename}:${e.lineno}`);
      failed(e.message);
    };
    const onRejection = (e: PromiseRejectionEvent) => {
      const reason: unknown = e.reason;
      logLine("ERROR", `unhandled: ${reason instanceof Error ? `${reason.message}\n${reason.stack ?? ""}` : String(reason)}`);
    };
    window.addEventListener("error", onError);
    window.addEventListener("unhandledrejection", onRejection);
    return () => {
      window.removeEventListener("error", onError);
      window.removeEventListener("unhandledrejection", onRejection);
    };
  }, []);

  useEffect(() => {
    // Once per page, also under a development double mount.
    if (booted.current) return;
    booted.current = true;
    // A damaged database ends selling as a failed start does: the host has logged why.
    bootLane(undefined, failed).then(
      (s) => {
        setServices(s);
        const note = takeStartNote();
        logLine("INFO", note ? `BOOT_OK sign-in screen shown, saying: ${note}` : "BOOT_OK sign-in screen shown");
      },
      (e: unknown) => {
        logLine("ERROR", `boot failed: ${errorText(e)}`);
        // The script's stack is for whoever mends the code, not for whoever reads why the till did
        // not start: a line of its own. The page logs at INFO, WARN and ERROR only.
        const stack = e instanceof Error ? (e.stack ?? "") : "";
        if (stack !== "") logLine("INFO", `boot failed, the script's stack: ${stack}`);
        setFailure({ message: errorText(e), lookAgain: e instanceof FirstStartRefused ? e.lookAgain : undefined });
      },
    );
  }, []);

  if (failure !== null) return <BootFailureScreen {...failure} logFile={hostFacts.logFile} />;
  if (!services) return <StartingScreen />;
  const { cfg } = services;
  return (
    <>
      <FitToScreen w={1366} h={768}>
        <div className="lane">
          <AppShell
          auth={services.auth}
          shift={services.shift}
          title={`${shownText(cfg.storeName)} · Lane ${cfg.laneNumber}`}
          fmt={services.fmt}
          makeController={(actor, employee, till) => services.makeController(actor, employee.displayName, till.id)}
          openDrawer={services.openDrawer}
          pending={services.pending}
          refunds={services.refunds}
          backOffice={services.backOffice}
          documents={services.documents}
          wedge={cfg.hardware.scannerPrefix ? { prefix: cfg.hardware.scannerPrefix } : { maxInterKeyMs: 30, minLength: 6 }}
          log={logLine}
          lane={services.lane}
          onWorkOpen={services.workOnScreen}
          startNote={takeStartNote()}
          />
        </div>
      </FitToScreen>
      {cfg.mode !== "live" && <DemoToolsPanel services={services} />}
    </>
  );
}
