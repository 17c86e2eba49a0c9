import { useEffect, useState, useSyncExternalStore } from "react";
import type { ControlCentreClient } from "./controlCentreTypes";
import { formatContactTime, MAKER_SITE } from "./helpTexts";
import { InboxView } from "./InboxView";
import { NewMessageForm } from "./NewMessageForm";
import { shownText } from "../core/config/shownText";

/** Announcements, the update notice, messages to the maker and their replies, and status sharing. */
export function HelpFeedbackPanel({ port, storeName, appVersion }: { port: ControlCentreClient; storeName: string; appVersion: string }) {
  const state = useSyncExternalStore(
    (changed) => port.onChange(changed),
    () => port.state,
  );
  const [tab, setTab] = useState<"new" | "inbox">(() => (port.state.unread !== 0 ? "inbox" : "new"));
  const [, redraw] = useState(0);

  useEffect(() => void port.ping(), [port]);

  if (port.url === "") {
    return (
      <div className="ws-card">
        <h3>Help &amp; feedback</h3>
        <p className="muted">No Varnetica Duvedor Ivavar address is set for this till.</p>
      </div>
    );
  }

  return (
    <div className="help">
      {state.announcements.map((a, i) => (
        <div key={i} role="note" className={`ws-card announcement ${a.level === "critical" || a.level === "warning" ? a.level : ""}`}>
          <strong>{`\u{1F4E3} ${a.title}`}</strong>
          <div className="muted keep-lines">{a.body}</div>
        </div>
      ))}
      {state.latestVersion && state.latestVersion !== appVersion && (
        <div className="ws-card">
          <span>
            {`A newer Varnetica POS (${state.latestVersion}) is available at `}
            <strong>{MAKER_SITE}</strong>
            {`. This till has ${appVersion}.`}
          </span>
        </div>
      )}
      <div className="ws-toolbar">
        <button type="button" className={tab === "new" ? "primary" : undefined} onClick={() => setTab("new")}>
          New message
        </button>
        <button type="button" className={tab === "inbox" ? "primary" : undefined} onClick={() => setTab("inbox")}>
          <span>
            My messages {state.unread > 0 && <span className="pill ok">{`${state.unread} new`}</span>}
          </span>
        </button>
      </div>
      {tab === "new" ? <NewMessageForm port={port} storeName={storeName} onSent={() => setTab("inbox")} /> : <InboxView port={port} />}
      <div className="ws-card share-box">
        <label className="inline">
          <input
            type="checkbox"
            checked={port.share}
            onChange={async (e) => {
              await port.setShare(e.target.checked);
              redraw((n) => n + 1);
            }}
          />
          <strong>Share till status with Varnetica</strong>
        </label>
        <span className="muted">Store name and address, and today's number of sales and total, so Varnetica can spot problems and help faster.</span>
        <span className="muted">
          {`Device code ${shownText(port.deviceCode)} · ${state.lastOk !== null ? `Last contact with Varnetica ${formatContactTime(state.lastOk)}` : "Not connected to Varnetica yet"}${
            state.lastError ? ` · ${state.lastError}` : ""
          }`}
        </span>
      </div>
    </div>
  );
}
