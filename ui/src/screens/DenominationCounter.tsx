import { CEDI_DENOMINATIONS, type DenominationCount } from "../core/till/denominations";

/** One row per note and coin: less, the count, more, and the row's value. */
export function DenominationCounter({ count, setCount, fmt }: { count: DenominationCount; setCount(c: DenominationCount): void; fmt(minor: number): string }) {
  const set = (key: string, n: number) => setCount({ ...count, [key]: Math.max(0, n) });
  return (
    <div className="denominations">
      {CEDI_DENOMINATIONS.map((d) => {
        const key = String(d.minor);
        const n = count[key] ?? 0;
        return (
          <div className="denomination" key={key}>
            <div>
              <b>{d.label}</b>
              <small>{d.kind}</small>
            </div>
            <button type="button" aria-label={`One less ${d.label}`} onClick={() => set(key, n - 1)}>
              −
            </button>
            <input
              inputMode="numeric"
              aria-label={`${d.label} count`}
              value={String(n)}
              onChange={(e) => set(key, Number(e.target.value.replace(/\D/g, "") || "0"))}
            />
            <button type="button" aria-label={`One more ${d.label}`} onClick={() => set(key, n + 1)}>
              +
            </button>
            <span className="value">{fmt(d.minor * n)}</span>
          </div>
        );
      })}
    </div>
  );
}
