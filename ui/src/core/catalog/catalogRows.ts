import { deepFreeze } from "../pricing/deepFreeze";
import type { Promotion, PromotionRule, ScheduleWindow } from "../pricing/promotionTypes";
import type { Row } from "../db/databaseClient";
import type { CatalogProduct, SellUnit, VariableMeasureRule, VariableMeasureValueKind } from "./catalogTypes";

export interface DepartmentRow {
  id: string;
  parent_id: string | null;
  age_min: number | null;
  name: string;
}

const MAX_CHAIN = 20;

/** Own department first, then its ancestors; a loop in the parent links stops at 20 ids. */
export function departmentChain(departmentId: string, departments: ReadonlyMap<string, DepartmentRow>): string[] {
  const chain: string[] = [];
  let current = departments.get(departmentId);
  while (current && chain.length < MAX_CHAIN) {
    chain.push(current.id);
    if (current.parent_id == null) break;
    current = departments.get(current.parent_id);
  }
  return chain;
}

function isSet(value: unknown): boolean {
  return value !== null && value !== undefined && value !== "";
}

/** What every product of one department takes from it: its chain of ids and the age it inherits. */
export interface DepartmentFacts {
  ids: readonly string[];
  ageMin: number | null;
}

/** Looks up department facts, working each out once: a catalogue has far fewer departments than products. */
export function departmentFacts(departments: ReadonlyMap<string, DepartmentRow>): (departmentId: string) => DepartmentFacts {
  const known = new Map<string, DepartmentFacts>();
  return (departmentId) => {
    let facts = known.get(departmentId);
    if (!facts) {
      const ids = Object.freeze(departmentChain(departmentId, departments));
      const aged = ids.map((id) => departments.get(id)?.age_min).find((age) => age != null);
      facts = { ids, ageMin: aged == null ? null : Number(aged) };
      known.set(departmentId, facts);
    }
    return facts;
  };
}

export function productFromRow(row: Row, department: (departmentId: string) => DepartmentFacts): CatalogProduct {
  const { ids, ageMin } = department(String(row.department_id));
  const product: CatalogProduct = {
    id: String(row.id),
    name: String(row.name),
    receiptName: String(row.receipt_name),
    departmentIds: ids,
    taxClass: String(row.tax_code),
    sellUnit: String(row.sell_unit) as SellUnit,
    isWeighed: Number(row.is_weighed) !== 0,
    ageMin: row.age_min == null ? ageMin : Number(row.age_min),
    discountable: Number(row.discountable) !== 0,
    returnable: Number(row.returnable) !== 0,
  };
  if (isSet(row.deposit_product_id)) product.depositProductId = String(row.deposit_product_id);
  // Its one nested value, the department chain, is frozen already.
  return Object.freeze(product);
}

export function variableRuleFromRow(row: Row): VariableMeasureRule {
  return Object.freeze({
    prefix: String(row.prefix),
    totalLength: Number(row.total_length),
    itemStart: Number(row.item_start),
    itemLen: Number(row.item_len),
    valueStart: Number(row.value_start),
    valueLen: Number(row.value_len),
    valueKind: String(row.value_kind) as VariableMeasureValueKind,
    valueDecimals: Number(row.value_decimals),
    priority: Number(row.priority),
  });
}

/** Malformed rule or schedule JSON throws, which fails the whole load. */
export function promotionFromRow(row: Row): Promotion {
  const promotion: Promotion = {
    id: String(row.id),
    code: String(row.code),
    name: String(row.name),
    rule: JSON.parse(String(row.rule_json)) as PromotionRule,
    priority: Number(row.priority),
    stackable: Number(row.stackable) !== 0,
    requiresMember: Number(row.requires_member) !== 0,
    startsAt: Number(row.starts_at),
  };
  if (isSet(row.exclusive_group)) promotion.exclusiveGroup = String(row.exclusive_group);
  if (row.ends_at != null) promotion.endsAt = Number(row.ends_at);
  if (isSet(row.schedule_json)) promotion.schedule = JSON.parse(String(row.schedule_json)) as ScheduleWindow[];
  if (row.max_per_txn != null) promotion.maxPerTxn = Number(row.max_per_txn);
  return deepFreeze(promotion);
}
