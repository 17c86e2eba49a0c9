import { allocateLargestRemainder, divRound, PPM } from "../pricing/money";
import type { TaxClassSpec, TaxComponent, TaxProfile, TaxTreatment } from "./taxProfile";

export interface TaxInputLine {
  lineId: string;
  taxClass: string;
  /** Tax-inclusive when the profile's prices include tax, otherwise tax-exclusive. */
  amount: number;
}

export interface ComponentAmount {
  code: string;
  amount: number;
}

export interface TaxLineResult {
  lineId: string;
  net: number;
  tax: number;
  gross: number;
  components: ComponentAmount[];
}

export interface TaxSummaryRow {
  taxClass: string;
  label: string;
  treatment: TaxTreatment;
  componentCode: string | null;
  name: string;
  ratePpm: number;
  taxable: number;
  amount: number;
}

export interface TaxResult {
  lines: TaxLineResult[];
  summary: TaxSummaryRow[];
  totalNet: number;
  totalTax: number;
  totalGross: number;
}

export interface OrderedComponent {
  code: string;
  /** Rate on the common base in ppm, after compounding; not rounded. */
  eff: number;
  comp: TaxComponent;
}

const MAX_ORDER_STEPS = 101;

/** Components after those they compound on, each with its effective rate. */
export function orderTaxComponents(taxClass: TaxClassSpec): OrderedComponent[] {
  const queue = [...taxClass.components];
  const ordered: OrderedComponent[] = [];
  const effective = new Map<string, number>();
  let steps = 0;
  for (let comp = queue.shift(); comp; comp = queue.shift()) {
    if (steps === MAX_ORDER_STEPS) throw new Error(`tax class ${taxClass.code}: circular compoundOn`);
    steps += 1;
    const bases = comp.compoundOn ?? [];
    if (bases.some((code) => !effective.has(code))) {
      queue.push(comp);
      continue;
    }
    const raised = bases.reduce((sum, code) => sum + (effective.get(code) ?? 0), 0);
    const eff = (comp.ratePpm * (PPM + raised)) / PPM;
    effective.set(comp.code, eff);
    ordered.push({ code: comp.code, eff, comp });
  }
  return ordered;
}

function taxOnOrdered(amount: number, ordered: readonly OrderedComponent[], profile: TaxProfile) {
  const E = ordered.reduce((sum, c) => sum + c.eff, 0);
  if (E === 0) return { net: amount, components: ordered.map((c) => ({ code: c.code, amount: 0 })) };
  if (profile.pricesIncludeTax) {
    const tax = divRound(Math.round(amount * E), Math.round(PPM + E), profile.roundingMode);
    const shares = allocateLargestRemainder(
      tax,
      ordered.map((c) => c.eff),
    );
    return { net: amount - tax, components: ordered.map((c, i) => ({ code: c.code, amount: shares[i] ?? 0 })) };
  }
  return {
    net: amount,
    components: ordered.map((c) => ({ code: c.code, amount: divRound(Math.round(amount * c.eff), PPM, profile.roundingMode) })),
  };
}

/** Net and component taxes held in (or added to) one amount of one class. */
export function taxOnAmount(amount: number, taxClass: TaxClassSpec, profile: TaxProfile): { net: number; components: ComponentAmount[] } {
  return taxOnOrdered(amount, orderTaxComponents(taxClass), profile);
}

function sumAmounts(items: readonly { amount: number }[]): number {
  return items.reduce((sum, item) => sum + item.amount, 0);
}

function lineResult(lineId: string, net: number, components: ComponentAmount[]): TaxLineResult {
  const tax = sumAmounts(components);
  return { lineId, net, tax, gross: net + tax, components };
}

function summaryRows(spec: TaxClassSpec, ordered: readonly OrderedComponent[], taxable: number, totals: readonly number[]): TaxSummaryRow[] {
  const base = { taxClass: spec.code, label: spec.label, treatment: spec.treatment, taxable };
  if (ordered.length === 0) {
    const name = spec.treatment === "exempt" ? "Exempt" : "Zero-rated";
    return [{ ...base, componentCode: null, name, ratePpm: 0, amount: 0 }];
  }
  return ordered.map((c, i) => ({ ...base, componentCode: c.code, name: c.comp.name, ratePpm: c.comp.ratePpm, amount: totals[i] ?? 0 }));
}

export function computeTax(lines: readonly TaxInputLine[], profile: TaxProfile): TaxResult {
  const groups = new Map<string, { spec: TaxClassSpec; members: number[] }>();
  lines.forEach((line, index) => {
    const spec = Object.hasOwn(profile.classes, line.taxClass) ? profile.classes[line.taxClass] : undefined;
    if (!spec) throw new Error(`tax class '${line.taxClass}' is not defined in profile ${profile.id}`);
    const group = groups.get(line.taxClass);
    if (group) group.members.push(index);
    else groups.set(line.taxClass, { spec, members: [index] });
  });
  const results: TaxLineResult[] = [];
  const summary: TaxSummaryRow[] = [];
  for (const { spec, members: indices } of groups.values()) {
    const members = indices.map((i) => lines[i] as TaxInputLine);
    const ordered = orderTaxComponents(spec);
    let taxable: number;
    let totals: number[];
    if (profile.rounding === "line") {
      taxable = 0;
      totals = ordered.map(() => 0);
      members.forEach((line, li) => {
        const { net, components } = taxOnOrdered(line.amount, ordered, profile);
        taxable += net;
        components.forEach((c, i) => (totals[i] = (totals[i] ?? 0) + c.amount));
        results[indices[li] as number] = lineResult(line.lineId, net, components);
      });
    } else {
      // The class's tax is that of its total; lines only share it out.
      const whole = taxOnOrdered(sumAmounts(members), ordered, profile);
      taxable = whole.net;
      totals = whole.components.map((c) => c.amount);
      const weights = members.map((l) => l.amount);
      const shares = totals.map((total) => allocateLargestRemainder(total, weights));
      members.forEach((line, li) => {
        const components = ordered.map((c, ci) => ({ code: c.code, amount: shares[ci]?.[li] ?? 0 }));
        const tax = sumAmounts(components);
        const net = profile.pricesIncludeTax ? line.amount - tax : line.amount;
        results[indices[li] as number] = lineResult(line.lineId, net, components);
      });
    }
    summary.push(...summaryRows(spec, ordered, taxable, totals));
  }
  const totalNet = results.reduce((sum, l) => sum + l.net, 0);
  const totalTax = results.reduce((sum, l) => sum + l.tax, 0);
  return { lines: results, summary, totalNet, totalTax, totalGross: totalNet + totalTax };
}
