import { relative } from "node:path";
import { BaseSequencer, type TestSpecification } from "vitest/node";

/**
 * The end-to-end files that take longest, longest first: each one takes minutes alone, so one left
 * to start last would run on alone after the others are done. Vitest orders files by the times it
 * kept from an earlier run; a fresh clone (as CI runs) has none, and then these start first.
 */
const longest = [
  "e2e/stopMoments.test.ts",
  "e2e/laneStarts.test.ts",
  "e2e/workspaces.test.ts",
  "e2e/refundSettlement.test.ts",
  "e2e/firstStartCutShort.test.ts",
  "e2e/refundCardRace.test.ts",
  "e2e/shiftByKeyboard.test.ts",
  "e2e/productImport.test.ts",
  "e2e/refundCardOnce.test.ts",
  "e2e/laneKeepsItsIdentity.test.ts",
  "e2e/laneLayout.test.ts",
  "e2e/oneSellingPage.test.ts",
  "e2e/window.test.ts",
  "e2e/customerDisplay.test.ts",
  "e2e/printerResets.test.ts",
];

export default class LongestFirst extends BaseSequencer {
  override async sort(files: TestSpecification[]): Promise<TestSpecification[]> {
    const sorted = await super.sort(files);
    const rank = (file: TestSpecification) => {
      const at = longest.indexOf(relative(file.project.config.root, file.moduleId));
      return at < 0 ? longest.length : at;
    };
    // A stable sort: the files not named keep the order vitest gave them.
    return sorted.map((file, at) => ({ file, at })).sort((a, b) => rank(a.file) - rank(b.file) || a.at - b.at).map(({ file }) => file);
  }
}
