import type { LogLevel } from "../host/logLine";
import type { LaneScreenState } from "../lane/laneTypes";

/**
 * What the page's screen holds now: the sale, or a step of one (null where the page sells
 * nothing now), and whether a workspace or the shift menu is open over it (a refund under way,
 * a cash movement, an editor being typed into).
 */
export type OnScreen = () => { sale: LaneScreenState | null; workOpen: boolean };

/** No sale, no step of one and no work on screen: the page may start again. A lane blocked from selling waits for nothing. */
const atRest = ({ sale, workOpen }: ReturnType<OnScreen>) =>
  !workOpen && (!sale || (!sale.saleActive && (sale.overlay.kind === "none" || sale.overlay.kind === "blocked")));

/** What the sign-in of a page started again with new till settings says: saved on this page, or on another. */
export const TILL_SAVED_HERE = "The till settings were saved, and the lane started again with them.";
export const TILL_CHANGED_ELSEWHERE = "The till settings were changed on another page, and the lane started again with them.";

/**
 * Till settings take effect as the page starts. The page that saved them starts again at once,
 * after the moment its panel says so (a sale on its screen refuses the save); another page of
 * the lane as soon as no sale, no step of one and no workspace is on its screen: a sale, a refund
 * or an edit is finished under the settings it began with. Answers what to do on each save of
 * them, this page's or another's.
 */
export function tillRestart(
  env: { reload(because: string): void; every(ms: number, fn: () => void): () => void; log(level: LogLevel, message: string): void },
  onScreen: OnScreen,
): (elsewhere: boolean) => void {
  let starting = false;
  return (elsewhere) => {
    if (starting) return;
    starting = true;
    if (!elsewhere) {
      setTimeout(() => env.reload(TILL_SAVED_HERE), 600);
      return;
    }
    const reload = () => env.reload(TILL_CHANGED_ELSEWHERE);
    if (atRest(onScreen())) {
      env.log("INFO", "the till settings changed on another page: this page starts again with them");
      reload();
      return;
    }
    env.log("INFO", "the till settings changed on another page: this page starts again with them once what is on its screen is done");
    const stop = env.every(500, () => {
      if (!atRest(onScreen())) return;
      stop();
      reload();
    });
  };
}
