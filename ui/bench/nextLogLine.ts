/**
 * Waits for the next match of `pattern` (a global one) after `from` characters of the log that
 * `log` reads; answers it and where it ends. A benchmark page's "[ERROR] ui: bench: …" ends the wait.
 */
export async function nextLogLine(log: () => string, pattern: RegExp, from: number): Promise<[RegExpExecArray, number]> {
  for (;;) {
    const text = log();
    pattern.lastIndex = from;
    const found = pattern.exec(text);
    if (found) return [found, pattern.lastIndex];
    const failed = /\[ERROR\] ui: bench: .*/.exec(text);
    if (failed) throw new Error(failed[0]);
    await new Promise((r) => setTimeout(r, 50));
  }
}
