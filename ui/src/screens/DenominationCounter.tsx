import { useState, type ReactNode } from "react";
import { PIECES_LIMIT } from "../core/pricing/amountLimits";
import { countRule, readCountText } from "../core/pricing/typedAmounts";
import { CEDI_DENOMINATIONS, type DenominationCount } from "../core/till/denominations";

const PIECES_RULE = countRule("the pieces of each note or coin", PIECES_LIMIT);

/**
 * One row per note and coin: less, the count, more, and the row's value. From the keyboard the
 * counts are typed, Tab goes from count to count, and Enter in a count is the screen's own action,
 * so nobody tabs through 26 touch keys to reach it. The counts let the reader's detector judge
 * their keys first (data-scan-capture): a badge or a scan is never typed into a count.
 */
export function DenominationCounter(props: {
  count: DenominationCount;
  setCount(c: DenominationCount): void;
  fmt(minor: number): string;
  onEnter?(): void;
  /** The first count takes the focus when the counter appears. */
  focusFirst?: boolean;
  /** A short note in the cell left free beside the last row, where it costs the screen no height. */
  aside?: ReactNode;
}) {
  const { count, setCount, fmt } = props;
  const set = (key: string, n: number) => setCount({ ...count, [key]: Math.min(PIECES_LIMIT, Math.max(0, n)) });
  // A count past what a drawer holds keeps the count as it was and says what the field takes.
  const [refused, setRefused] = useState(false);
  return (
    <div className="denominations" data-scan-capture>
      {CEDI_DENOMINATIONS.map((d, i) => {
        const key = String(d.minor);
        const n = count[key] ?? 0;
        return (
          <div className="denomination" key={key}>
            <div>
              <b>{d.label}</b>
              <small>{d.kind}</small>
            </div>
            <button type="button" tabIndex={-1} aria-label={`One less ${d.label}`} onClick={() => set(key, n - 1)}>
              −
            </button>
            <input
              inputMode="numeric"
              aria-label={`${d.label} count`}
              value={String(n)}
              autoFocus={props.focusFirst && i === 0}
              onChange={(e) => {
                const typed = readCountText(e.target.value.replace(/\D/g, ""), PIECES_LIMIT);
                setRefused(!typed.ok && typed.reason !== "empty");
                if (typed.ok || typed.reason === "empty") set(key, typed.ok ? typed.value : 0);
              }}
              onKeyDown={(e) => {
                if (e.key === "Enter" && props.onEnter) {
                  e.preventDefault();
                  props.onEnter();
                }
              }}
            />
            <button type="button" tabIndex={-1} aria-label={`One more ${d.label}`} onClick={() => set(key, n + 1)}>
              +
            </button>
            <span className="value">{fmt(d.minor * n)}</span>
          </div>
        );
      })}
      {refused && (
        <p className="alert" role="alert">
          {PIECES_RULE}
        </p>
      )}
      {props.aside}
    </div>
  );
}
