const ROWS = [["1", "2", "3"], ["4", "5", "6"], ["7", "8", "9"]];

/** A telephone-style pad for PINs and employee numbers; touch or pointer only. */
export function PinPad({ value, onChange, onEnter, enterLabel }: { value: string; onChange(v: string): void; onEnter(): void; enterLabel: string }) {
  const digit = (d: string) => onChange((value + d).slice(0, 8));
  return (
    <div className="pinpad">
      {ROWS.flat().map((d) => (
        <button key={d} type="button" tabIndex={-1} onClick={() => digit(d)}>
          {d}
        </button>
      ))}
      <button type="button" tabIndex={-1} aria-label="Backspace" onClick={() => onChange(value.slice(0, -1))}>
        ⌫
      </button>
      <button type="button" tabIndex={-1} onClick={() => digit("0")}>
        0
      </button>
      <button type="button" tabIndex={-1} className="primary" onClick={onEnter}>
        {enterLabel}
      </button>
    </div>
  );
}
