/** The product's mark: logo, name and an optional subtitle. */
export function Brand({ sub }: { sub?: string }) {
  return (
    <div className="brand">
      <img src="icon.png" width={64} height={64} alt="" />
      <div>
        <b className="brand-name">Varnetica POS</b>
        {sub !== undefined && <div className="brand-sub">{sub}</div>}
      </div>
    </div>
  );
}
