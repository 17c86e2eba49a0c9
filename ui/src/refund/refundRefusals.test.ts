import { expect, test } from "vitest";
import { formatStoreTime } from "../core/time/storeTime";
import { paidUnrecordedDetail, partPaidDetail, timedOutDetail, unsettledDetail } from "./refundRefusals";
import { paidTwiceText } from "./refundScreenTexts";
import { awaitingTerminalText } from "./refundSettlement";

const FROM = Date.UTC(2026, 2, 14, 14, 5, 9);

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
  [
    (kind: string) => paidTwiceText("GH₵95.00", kind),
    "Recorded as paid back: the terminal paid GH₵95.00 back after this refund had already gone back another way, so the customer was paid twice. Tell the store manager.",
    "Recorded as paid back: the provider paid GH₵95.00 back after this refund had already gone back another way, so the customer was paid twice. Tell the store manager.",
  ],
  [
    (kind: string) => awaitingTerminalText(FROM, [{ tender: kind }]),
    `The terminal may still be answering this refund, on this screen or another: it can be settled from ${formatStoreTime(FROM, "dateTimeSeconds")}.`,
    `The provider may still be answering this refund, on this screen or another: it can be settled from ${formatStoreTime(FROM, "dateTimeSeconds")}.`,
  ],
])("a card refund names its terminal, a mobile-money refund its provider: %#", (detail, card, momo) => {
  expect([detail("card"), detail("mobile_money")]).toEqual([card, momo]);
});
