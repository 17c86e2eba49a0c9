import { useEffect, useRef, useState, type ReactNode } from "react";
import { PIECES_LIMIT } from "../core/pricing/amountLimits";
import { countRule, readField, refuses, type FieldRule, type TypedRead } from "../core/pricing/typedAmounts";
import { CEDI_DENOMINATIONS, type DenominationCount } from "../core/till/denominations";
import { AmountField } from "./AmountField";

const PIECES: FieldRule = { limit: PIECES_LIMIT };
const PIECES_RULE = countRule("the pieces of each note or coin", PIECES_LIMIT);

/**
 * One row per note and coin: less, the count, more, and the row's value. From the keyboard the
 * counts are typed, Tab goes from count to count, and Enter in a count is the screen's own action,
 * so nobody tabs through 26 touch keys to reach it. The reader's detector watches the counts' keys
 * (data-scan-capture): what a badge or a scan typed into a count is taken back out at its Enter.
 * A count keeps what was typed into it: one the reader refuses ("2.5", "-5") leaves the count as
 * it was, shows no value for its row, says what a count takes and is reported to the owner, who
 * shows no total and submits nothing while it stands; "+" or "−" on that row puts the count back
 * in its place.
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
  /** Told whether a count's text is refused; told false when the counter goes. */
  onRefused?(refused: boolean): void;
}) {
  const { count, setCount, fmt } = props;
  // The texts typed, by denomination; a row without one shows its count.
  const [texts, setTexts] = useState<Record<string, string>>({});
  const refused = Object.values(texts).some((text) => refuses(readField(PIECES, text)));
  const onRefused = useRef(props.onRefused);
  onRefused.current = props.onRefused;
  useEffect(() => onRefused.current?.(refused), [refused]);
  useEffect(() => () => onRefused.current?.(false), []);
  const set = (key: string, n: number) => setCount({ ...count, [key]: Math.min(PIECES_LIMIT, Math.max(0, n)) });
  const step = (key: string, n: number) => {
    const { [key]: _typed, ...others } = texts;
    setTexts(others);
    set(key, n);
  };
  const typed = (key: string, text: string, read: TypedRead) => {
    setTexts({ ...texts, [key]: text });
    if (!refuses(read)) set(key, read.ok ? read.value : 0);
  };
  return (
    <div className="denominations" data-scan-capture>
      {CEDI_DENOMINATIONS.map((d, i) => {
        const key = String(d.minor);
        const n = count[key] ?? 0;
        const text = texts[key];
        // A refused count stands for no number, so neither does its row's value.
        const refusedRow = text !== undefined && refuses(readField(PIECES, text));
        return (
          <div className="denomination" key={key}>
            <div>
              <b>{d.label}</b>
              <small>{d.kind}</small>
            </div>
            <button type="button" tabIndex={-1} aria-label={`One less ${d.label}`} onClick={() => step(key, n - 1)}>
              −
            </button>
            <AmountField
              rule={PIECES}
              aria-label={`${d.label} count`}
              text={text ?? String(n)}
              autoFocus={props.focusFirst && i === 0}
              onText={(text, read) => typed(key, text, read)}
              onKeyDown={(e) => {
                if (e.key === "Enter" && props.onEnter) {
                  e.preventDefault();
                  props.onEnter();
                }
              }}
            />
            <button type="button" tabIndex={-1} aria-label={`One more ${d.label}`} onClick={() => step(key, n + 1)}>
              +
            </button>
            <span className="value">{refusedRow ? "—" : fmt(d.minor * n)}</span>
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
