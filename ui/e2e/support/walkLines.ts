import { expect } from "vitest";
import { paced } from "./pace";
import type { ScreenWindow } from "./screenWindow";

/**
 * The lines a walk in the window's page logs ("ui: test: …"): `line` waits for the first that
 * matches, and fails at once with the walk's own failure when the walk fails first; `said` answers
 * what the step of that name said.
 */
export function walkLines(screen: Pick<ScreenWindow, "log">) {
  const line = async (pattern: RegExp) => {
    await expect.poll(screen.log, { timeout: paced(180000), interval: 250 }).toMatch(new RegExp(`${pattern.source}|ui: test: .*(not found in time|Error).*`));
    const found = screen.log().match(pattern);
    expect(found, screen.log().match(/ui: test: .*/g)?.at(-1)).not.toBeNull();
    return found!;
  };
  const said = async (name: string) => (await line(new RegExp(`ui: test: ${name}: (.*)\\n`)))[1]!;
  return { line, said };
}
