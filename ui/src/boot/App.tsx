import { useEffect, useState } from "react";
import { connectHost } from "./runtime";

type Phase = { kind: "starting" } | { kind: "ready"; version: string } | { kind: "failed"; message: string };

export function App() {
  const [phase, setPhase] = useState<Phase>({ kind: "starting" });
  useEffect(() => {
    connectHost().then(
      (runtime) => setPhase({ kind: "ready", version: runtime.status.version }),
      (e: unknown) => setPhase({ kind: "failed", message: e instanceof Error ? e.message : String(e) }),
    );
  }, []);
  return (
    <main className="splash" data-phase={phase.kind}>
      <div className="brand">Varnetica POS</div>
      {phase.kind === "starting" && <div className="splash-note">Starting the till…</div>}
      {phase.kind === "ready" && <div className="splash-note">Version {phase.version}</div>}
      {phase.kind === "failed" && (
        <div className="splash-error" role="alert">
          {phase.message}
        </div>
      )}
    </main>
  );
}
