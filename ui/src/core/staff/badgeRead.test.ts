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

test("a UID of bytes may have been enrolled with each separator a reader writes; any other only as read", () => {
  expect(enrolledBadgeForms("04-c7-e1-f9")).toEqual(["04C7E1F9", "04:C7:E1:F9", "04-C7-E1-F9", "04 C7 E1 F9"]);
  // An odd digit, a letter past F, or one byte: no reader wrote it apart.
  for (const text of ["04C7E", "04G7E1F9", "0A"]) expect(enrolledBadgeForms(text), text).toEqual([readBadge(text)]);
});
