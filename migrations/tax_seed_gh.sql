-- Ghana 2026: VAT 15%, NHIL 2.5% and GETFund Levy 2.5% on one base, from 2026-01-01 00:00 UTC.
INSERT INTO tax_class (id, code, name, label, treatment, version) VALUES
  ('tc-std', 'STD', 'Standard rated (VAT + NHIL + GETFund)', 'A', 'standard', 1),
  ('tc-zero', 'ZERO', 'Zero rated', 'Z', 'zero_rated', 1),
  ('tc-exempt', 'EXEMPT', 'Exempt', 'E', 'exempt', 1);

INSERT INTO tax_rate (id, tax_class_id, store_id, name, component_code, rate_ppm, is_compound, apply_order,
                      effective_from, effective_to, version) VALUES
  ('tr-gh26-vat', 'tc-std', NULL, 'VAT', 'VAT', 150000, 0, 1, 1767225600000, NULL, 1),
  ('tr-gh26-nhil', 'tc-std', NULL, 'NHIL', 'NHIL', 25000, 0, 2, 1767225600000, NULL, 1),
  ('tr-gh26-getfl', 'tc-std', NULL, 'GETFund Levy', 'GETFL', 25000, 0, 3, 1767225600000, NULL, 1),
  ('tr-gh26-zero', 'tc-zero', NULL, 'VAT', 'VAT', 0, 0, 1, 1767225600000, NULL, 1);
