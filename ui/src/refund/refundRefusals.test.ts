import { expect, test } from "vitest";
import { paidUnrecordedDetail, partPaidDetail, timedOutDetail, unsettledDetail } from "./refundRefusals";

test.each([
  [
    timedOutDetail,
    "Card: the terminal did not answer within its time-out, so the money may yet be paid back. Nothing more was sent; a supervisor settles it on this receipt from the terminal's own records.",
    "Mobile Money: its provider did not answer within its time-out, so the money may yet be paid back. Nothing more was sent; a supervisor settles it on this receipt from the provider's own records.",
  ],
  [
    unsettledDetail,
    "Card: the terminal's answer was not recorded, so the money may have been paid back. Nothing more was sent; a supervisor settles it on this receipt from the terminal's own records.",
    "Mobile Money: its provider's answer was not recorded, so the money may have been paid back. Nothing more was sent; a supervisor settles it on this receipt from the provider's own records.",
  ],
  [
    paidUnrecordedDetail,
    "Card: the terminal paid the money back, but the lane could not record the return. A supervisor settles it on this receipt.",
    "Mobile Money: its provider paid the money back, but the lane could not record the return. A supervisor settles it on this receipt.",
  ],
  [
    partPaidDetail,
    "Card: the terminal paid its part back, and the rest of the refund was not paid. A supervisor finishes it on this receipt.",
    "Mobile Money: its provider paid its part back, and the rest of the refund was not paid. A supervisor finishes it on this receipt.",
  ],
])("a card refund names its terminal, a mobile-money refund its provider: %#", (detail, card, momo) => {
  expect([detail("card"), detail("mobile_money")]).toEqual([card, momo]);
});
