import { expect, test } from "vitest";
import { taxRateId } from "./saleContext";

test.each([
  { taxClass: "STD", component: "VAT", id: "tr-gh26-vat" },
  { taxClass: "STD", component: "NHIL", id: "tr-gh26-nhil" },
  { taxClass: "STD", component: "GETFL", id: "tr-gh26-getfl" },
  { taxClass: "ZERO", component: "VAT", id: "tr-gh26-zero" },
  { taxClass: "EXEMPT", component: "VAT", id: "EXEMPT:VAT" },
  { taxClass: "STD", component: "toString", id: "STD:toString" },
  { taxClass: "EXEMPT", component: undefined, id: "EXEMPT:none" },
  { taxClass: "EXEMPT", component: null, id: "EXEMPT:none" },
])("$taxClass:$component", ({ taxClass, component, id }) => {
  expect(taxRateId(taxClass, component)).toBe(id);
});
