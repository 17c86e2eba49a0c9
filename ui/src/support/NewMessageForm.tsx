import { useEffect, useRef, useState } from "react";
import { Message, type PanelMessage } from "../screens/Workspace";
import type { ControlCentreClient } from "./controlCentreTypes";
import { MESSAGE_TEXT_LIMIT, messageLabels, REVIEW_TEXT_LIMIT, REVIEW_TOO_LONG, sentText, starsLabel, ticketKinds, type TicketKind } from "./helpTexts";

const SWITCH_AFTER_MS = 1500;

export function NewMessageForm({ port, storeName, onSent }: { port: ControlCentreClient; storeName: string; onSent(): void }) {
  const [kind, setKind] = useState<TicketKind>("complaint");
  const [subject, setSubject] = useState("");
  const [message, setMessage] = useState("");
  const [contact, setContact] = useState("");
  const [rating, setRating] = useState(0);
  const [publishOk, setPublishOk] = useState(false);
  const [sending, setSending] = useState(false);
  const [result, setResult] = useState<PanelMessage>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);

  const review = kind === "review";
  const canSend = !sending && (review ? rating > 0 : message.trim().length >= 3);

  async function send() {
    // The text stays when the kind changes: one typed as a problem may be longer than a review holds.
    if (review && message.trim().length > REVIEW_TEXT_LIMIT) {
      setResult({ ok: false, text: REVIEW_TOO_LONG });
      return;
    }
    setSending(true);
    setResult(null);
    const answer = await port.send({
      kind,
      subject: subject.trim(),
      message: message.trim(),
      ...(review ? { rating } : {}),
      contact: contact.trim(),
      storeName,
      ...(review ? { publishOk } : {}),
    });
    setSending(false);
    if (!answer.ok) {
      setResult({ ok: false, text: answer.error });
      return;
    }
    setSubject("");
    setMessage("");
    setRating(0);
    if (review) {
      setResult({ ok: true, text: "Thank you for your review!" });
    } else {
      setResult({ ok: true, text: sentText(answer.id) });
      timer.current = setTimeout(onSent, SWITCH_AFTER_MS);
    }
  }

  return (
    <div className="ws-card">
      <div className="seg" role="radiogroup" aria-label="Type of message">
        {ticketKinds.map((k) => (
          <button
            type="button"
            role="radio"
            key={k.kind}
            aria-checked={kind === k.kind}
            className={kind === k.kind ? "primary" : undefined}
            onClick={() => {
              setKind(k.kind);
              setResult(null);
            }}
          >
            {k.title}
            <small>{k.hint}</small>
          </button>
        ))}
      </div>
      {review ? (
        <>
          <span className="muted">Your rating</span>
          <div className="seg stars" role="radiogroup" aria-label="Stars">
            {[1, 2, 3, 4, 5].map((n) => (
              <button type="button" role="radio" key={n} aria-checked={rating === n} aria-label={starsLabel(n)} className={n <= rating ? "lit" : undefined} onClick={() => setRating(n)}>
                ★
              </button>
            ))}
          </div>
          <label>
            What do you like, and what could be better? (optional)
            <textarea rows={4} maxLength={REVIEW_TEXT_LIMIT} value={message} onChange={(e) => setMessage(e.target.value)} />
          </label>
          <label className="inline">
            <input type="checkbox" style={{ width: 22, height: 22 }} checked={publishOk} onChange={(e) => setPublishOk(e.target.checked)} /> Varnetica may show this
            review with our store name on its website
          </label>
        </>
      ) : (
        <>
          <label>
            Subject
            <input
              maxLength={120}
              placeholder={kind === "complaint" ? "e.g. Receipt printer not printing" : undefined}
              value={subject}
              onChange={(e) => setSubject(e.target.value)}
            />
          </label>
          <label>
            {messageLabels[kind]}
            <textarea rows={5} maxLength={MESSAGE_TEXT_LIMIT} value={message} onChange={(e) => setMessage(e.target.value)} />
          </label>
        </>
      )}
      <label>
        Your name and phone (so Varnetica can call you back)
        <input maxLength={120} value={contact} onChange={(e) => setContact(e.target.value)} />
      </label>
      <Message msg={result} />
      <div className="actions">
        <button type="button" className="primary" disabled={!canSend} onClick={() => void send()}>
          {sending ? "Sending…" : "Send to Varnetica"}
        </button>
      </div>
    </div>
  );
}
