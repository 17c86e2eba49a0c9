/**
 * A read of what the database holds, asked again after each save: one runs at a time, and every
 * ask made while one runs is answered by the next, which starts once it ends and so reads what
 * was saved meanwhile. Two reads never overlap, so an earlier one can never finish last and put
 * what it read over a later one's; a burst of saves costs two reads, not one each.
 */
export function oneAtATime<T>(read: () => Promise<T>): () => Promise<T> {
  let running: Promise<T> | null = null;
  let next: Promise<T> | null = null;
  const start = (): Promise<T> => {
    const run = read().finally(() => {
      if (running === run) running = null;
    });
    running = run;
    return run;
  };
  return () => {
    if (!running) return start();
    next ??= running.then(
      () => undefined,
      () => undefined,
    ).then(() => {
      next = null;
      return start();
    });
    return next;
  };
}
