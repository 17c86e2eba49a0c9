import { expect, test } from "vitest";
import { enrolledBadgeForms, readBadge } from "./badgeRead";

test.each([
  ["04C7E1F9", "04C7E1F9"],
  [" 04c7e1f9 \n", "04C7E1F9"],
  ["04:C7:E1:F9", "04C7E1F9"],
  ["04-e8-3f-51", "04E83F51"],
  ["04 5B 9C 27", "045B9C27"],
  ["\t04:5b 9c-27\r\n", "045B9C27"],
  ["0012345678", "0012345678"],
  [" : - ", ""],
])("%j reads as %j", (text, uid) => {
  expect(readBadge(text)).toBe(uid);
});

test.each([
  // Bytes: each separator a reader writes between them; written so, the form is among them.
  ["04-c7-e1-f9", ["04C7E1F9", "04:C7:E1:F9", "04-C7-E1-F9", "04 C7 E1 F9"]],
  ["04c7e1f9", ["04C7E1F9", "04:C7:E1:F9", "04-C7-E1-F9", "04 C7 E1 F9"]],
  // And as an earlier version stored any badge, trimmed and upper-cased only.
  ["058:12345", ["05812345", "05:81:23:45", "05-81-23-45", "05 81 23 45", "058:12345"]],
  [" emp-0042 ", ["EMP0042", "EMP-0042"]],
  ["04:C7:E", ["04C7E", "04:C7:E"]],
  ["04G7E1F9", ["04G7E1F9"]],
  ["0A", ["0A"]],
])("%j may have been enrolled as %j", (text, forms) => {
  expect(enrolledBadgeForms(text)).toEqual(forms);
});
