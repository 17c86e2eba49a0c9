import type { LaneController } from "../../lane/laneController";
import { Btn, type Step, type StepBody } from "./stepParts";

/** The item search. */
export function lookupStep(c: LaneController, o: Step<"lookup">): StepBody {
  return [
    "Find an item",
    <>
      <h2>Find an item</h2>
      <input
        aria-label="Search items"
        placeholder="Type a name or department, e.g. pie, produce"
        value={o.query}
        onChange={(e) => c.lookup(e.target.value)}
        // One match left: Enter takes it, as a click on its tile would.
        onKeyDown={(e) => {
          const only = o.results.length === 1 ? o.results[0] : undefined;
          if (e.key === "Enter" && !e.repeat && only) void c.pickLookup(only.productId);
        }}
      />
      <div className="lookup-grid">
        {o.results.length === 0 && <p>No items match “{o.query}”.</p>}
        {o.results.map((r) => (
          <Btn key={r.productId} small={`${r.priceText}${r.weighed ? " · weigh" : ""}`} onClick={() => c.pickLookup(r.productId)}>
            <b>{r.name}</b>
          </Btn>
        ))}
      </div>
      <div className="row">
        <Btn onClick={() => c.closeOverlay()}>Close (Esc)</Btn>
      </div>
    </>,
    true,
  ];
}
