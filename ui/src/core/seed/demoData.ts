// The lane's fixed first-run data: the role matrix, the demo staff and the demo catalogue.
import type { PromotionRule } from "../pricing/promotionTypes";
import type { PublicBadge } from "../staff/authService";
import DEMO_STAFF_ROWS from "./demoStaff.json";

export interface RoleGrant {
  code: "cashier" | "supervisor" | "admin";
  /** Permission to limit in minor units; null is no limit. */
  permissions: ReadonlyArray<readonly [string, number | null]>;
}

const unlimited = (...names: string[]) => names.map((n) => [n, null] as const);

export const ROLE_MATRIX: readonly RoleGrant[] = [
  {
    code: "cashier",
    permissions: [
      ["line.void", 2000],
      ["sale.suspend", null],
      ["discount.manual", 0],
      ["price.override", 0],
      ["cash.drop", 100000],
      ["payment.external", 50000],
    ],
  },
  {
    code: "supervisor",
    permissions: unlimited(
      "line.void", "price.override", "discount.manual", "sale.void", "cash.drop", "drawer.no_sale",
      "expired.override", "age.override", "refund", "payment.external", "payment.resolve", "backoffice.products",
    ),
  },
  {
    code: "admin",
    permissions: unlimited(
      "backoffice.products", "backoffice.staff", "refund", "payment.external", "payment.resolve", "line.void",
      "price.override", "discount.manual", "sale.void", "cash.drop", "drawer.no_sale", "expired.override",
      "age.override", "sale.suspend",
    ),
  },
];

export interface StaffEntry {
  id: string;
  code: string;
  displayName: string;
  role: RoleGrant["code"];
  pin: string;
  badgeUid: string | null;
}

/** One of the four employees of every new lane, as the README prints them. */
export interface DemoStaffEntry extends StaffEntry {
  /** The PIN the README's example lane.config.json gives the employee in "seedPins": public too. */
  examplePin: string;
}

/**
 * The four employees of every new lane, with the PINs and badges that the README prints: a demo or
 * training lane signs in with them, a live lane with neither. The host reads the same file to hold
 * a live lane's first start to the store's own PINs.
 */
export const DEMO_STAFF = DEMO_STAFF_ROWS as readonly DemoStaffEntry[];

/** The demo staff's badges, whose numbers are public: a lane made live takes none of them, whatever its mode. */
export const DEMO_BADGES: readonly PublicBadge[] = DEMO_STAFF.filter((s) => s.badgeUid !== null).map((s) => ({
  uid: s.badgeUid!,
  employee: { id: s.id, code: s.code, displayName: s.displayName, roleId: `r-${s.role}`, roleCode: s.role },
}));

/** The administrator brought back when a lane has none left. */
export const BOOTSTRAP_ADMIN: StaffEntry = DEMO_STAFF.find((s) => s.code === "999")!;

export interface DemoProduct {
  id: string;
  name: string;
  department: string;
  price: number;
  taxClass: "STD" | "ZERO" | "EXEMPT";
  unit: "each" | "kg";
  plu?: string;
  ageMin?: number;
  discountable: boolean;
}

const p = (
  id: string,
  name: string,
  department: string,
  price: number,
  extra: Partial<Pick<DemoProduct, "taxClass" | "unit" | "plu" | "ageMin" | "discountable">> = {},
): DemoProduct => ({ id, name, department, price, taxClass: "STD", unit: "each", discountable: true, ...extra });

export const DEMO_PRODUCTS: readonly DemoProduct[] = [
  p("rice5", "Jasmine Rice 5kg", "grocery", 9500),
  p("rice1", "Perfumed Rice 1kg", "grocery", 2400),
  p("oil", "Vegetable Oil 1L", "grocery", 3200),
  p("tomp", "Tomato Paste 400g", "grocery", 1150),
  p("sugar", "Cube Sugar 500g", "grocery", 1400),
  p("milo", "Chocolate Malt Drink 400g", "grocery", 4600),
  p("milk", "Evaporated Milk 410g", "dairy", 1250),
  p("yog", "Strawberry Yoghurt 500ml", "dairy", 1800),
  p("butter", "Butter 250g", "dairy", 3900),
  p("malt", "Malt Drink 330ml", "drinks", 800),
  p("water", "Water 1.5L", "drinks", 500),
  p("juice", "Pineapple Juice 1L", "drinks", 2200),
  p("cola", "Cola 500ml", "drinks", 900),
  p("beer", "Lager 625ml", "alcohol", 1500, { ageMin: 18 }),
  p("wine", "Red Wine 750ml", "alcohol", 12000, { ageMin: 18 }),
  p("bread", "Sugar Bread Loaf", "bakery", 1000, { taxClass: "EXEMPT" }),
  p("pie", "Meat Pie", "bakery", 1200),
  p("chips", "Plantain Chips 150g", "snacks", 600),
  p("biscuit", "Cream Biscuits", "snacks", 450),
  p("soap", "Bar Soap 200g", "household", 450, { discountable: false }),
  p("tissue", "Toilet Tissue 10 Rolls", "household", 3800),
  p("deterg", "Washing Powder 1kg", "household", 2900),
  p("eggs", "Eggs Crate (30)", "fresh", 6500, { taxClass: "EXEMPT" }),
  p("tomato", "Tomatoes", "produce", 2000, { taxClass: "EXEMPT", unit: "kg", plu: "4664" }),
  p("onion", "Red Onions", "produce", 1500, { taxClass: "EXEMPT", unit: "kg", plu: "4082" }),
  p("banana", "Bananas", "produce", 1200, { taxClass: "EXEMPT", unit: "kg", plu: "4011" }),
  p("yam", "Puna Yam", "produce", 1800, { taxClass: "EXEMPT", unit: "kg", plu: "4815" }),
  p("chicken", "Chicken Thighs", "butchery", 6000, { unit: "kg", plu: "20501" }),
];

/** Departments whose goods need a minimum age. */
export const DEPARTMENT_AGE_MIN: Readonly<Record<string, number>> = { alcohol: 18 };

export const TAX_CLASS_IDS: Readonly<Record<DemoProduct["taxClass"], string>> = {
  STD: "tc-std",
  ZERO: "tc-zero",
  EXEMPT: "tc-exempt",
};

export interface DemoRule {
  id: string;
  prefix: string;
  valueKind: "weight_g" | "price";
  valueDecimals: number;
}

export const DEMO_RULES: readonly DemoRule[] = [
  { id: "vm-0", prefix: "21", valueKind: "weight_g", valueDecimals: 3 },
  { id: "vm-1", prefix: "22", valueKind: "price", valueDecimals: 2 },
];

export interface DemoPromotion {
  id: string;
  code: string;
  name: string;
  rule: PromotionRule;
  priority: number;
  stackable: boolean;
  requiresMember: boolean;
}

export const DEMO_PROMOTIONS: readonly DemoPromotion[] = [
  {
    id: "p-milk", code: "MILK3", name: "Milk 3 for GH₵30", priority: 1, stackable: false, requiresMember: false,
    rule: { kind: "multi_buy_price", targets: { products: ["milk"] }, buyQty: 3, price: 3000 },
  },
  {
    id: "p-meal", code: "MEAL", name: "Meal deal GH₵20", priority: 1, stackable: false, requiresMember: false,
    rule: {
      kind: "mix_match",
      price: 2000,
      slots: [
        { name: "main", targets: { products: ["pie"] } },
        { name: "snack", targets: { products: ["chips", "biscuit"] } },
        { name: "drink", targets: { products: ["malt", "cola", "water"] } },
      ],
    },
  },
  {
    id: "p-water", code: "WATER6", name: "6+ water 10% off", priority: 0, stackable: false, requiresMember: false,
    rule: { kind: "tiered_qty", targets: { products: ["water"] }, tiers: [{ minQty: 6, pctOffPpm: 100000 }] },
  },
  {
    id: "p-member", code: "MEMBER", name: "Member price", priority: 0, stackable: true, requiresMember: true,
    rule: { kind: "loyalty_price", targets: { products: ["oil", "rice5"] }, benefit: { pctOffPpm: 50000 } },
  },
  {
    id: "p-spend", code: "SPEND300", name: "Spend GH₵300, save 5%", priority: 0, stackable: false, requiresMember: false,
    rule: { kind: "basket_threshold", minSpend: 30000, benefit: { pctOffPpm: 50000 } },
  },
];
