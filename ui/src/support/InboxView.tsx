import { useEffect, useState } from "react";
import type { ControlCentreClient, SupportTicket } from "./controlCentreTypes";
import { formatContactTime, statusText } from "./helpTexts";

/** The store's messages with the maker's replies; opening it marks the replies read. */
export function InboxView({ port }: { port: ControlCentreClient }) {
  const [tickets, setTickets] = useState<SupportTicket[] | null>(null);
  const [error, setError] = useState("");
  const [openId, setOpenId] = useState<unknown>(null);
  const [reply, setReply] = useState("");
  const [sending, setSending] = useState(false);

  async function load() {
    const answer = await port.inbox(true);
    if (answer.ok) {
      setTickets(answer.tickets);
      setError("");
    } else {
      setError(answer.error);
    }
  }
  useEffect(() => void load(), [port]);

  async function send(id: unknown) {
    setSending(true);
    const answer = await port.reply(id, reply.trim());
    setSending(false);
    if (answer.ok) {
      setReply("");
      await load();
    } else {
      setError(answer.error);
    }
  }

  if (error) {
    return (
      <div className="err" role="alert">
        {error}{" "}
        <button type="button" onClick={() => void load()}>
          Try again
        </button>
      </div>
    );
  }
  if (tickets === null) return <p className="muted">Loading…</p>;
  if (tickets.length === 0) {
    return (
      <div className="ws-card">
        <p className="muted">No messages yet.</p>
      </div>
    );
  }
  return (
    <>
      {tickets.map((t) => {
        const open = t.id === openId;
        return (
          <div className="ws-card" key={String(t.id)}>
            <button type="button" className="ticket-head" aria-expanded={open} onClick={() => setOpenId(open ? null : t.id)}>
              <span>
                <strong>{`#${String(t.id)} ${t.subject}`}</strong> {Boolean(t.unread) && <span className="pill ok">new reply</span>}
              </span>
              <small>{`${statusText(t.status)} · ${formatContactTime(t.updated_at)}`}</small>
            </button>
            {open && (
              <>
                {t.messages.map((m, i) => (
                  <div key={i} className={m.from === "you" ? "bubble" : "bubble theirs"}>
                    <div className="who">{`${m.from === "you" ? "You" : `Varnetica${m.name ? ` (${m.name})` : ""}`} · ${formatContactTime(m.at)}`}</div>
                    <div className="keep-lines">{m.body}</div>
                  </div>
                ))}
                <label>
                  Reply
                  <textarea rows={3} value={reply} onChange={(e) => setReply(e.target.value)} />
                </label>
                <div className="actions">
                  <button type="button" className="primary" disabled={sending || reply.trim().length < 2} onClick={() => void send(t.id)}>
                    Send reply
                  </button>
                </div>
              </>
            )}
          </div>
        );
      })}
    </>
  );
}
