// In the lane's own page (Chromium's, through `page.evaluate`, or the window's, in its walk): the
// answer to the batch that stores an electronic refund's claim, stored before the terminal is
// asked, reaches the page only when the test says, so that the test can fill the disk between the
// claim and the terminal's answer. The batch itself is written at once, as the host answers it.
// Self-contained: a function handed to `page.evaluate` takes nothing with it.

interface HeldClaims {
  /** How many claims were stored so far. */
  claimsStored: number;
  /** Hands the oldest stored claim's answer to the page. */
  releaseClaim(): void;
}

type Batch = (statements: unknown[]) => Promise<void>;

/** Holds the answers of claims from now on; see `HeldClaims`. */
export function holdRefundClaims(): void {
  // The demo tools panel is given the lane's services; its till service holds the page's one database client.
  const root = document.getElementById("root") as unknown as Record<string, unknown>;
  type Fiber = { memoizedProps?: { services?: { shift?: { repository?: { db?: { batch: Batch } } } } }; child?: Fiber; sibling?: Fiber };
  const key = Object.keys(root).find((k) => k.startsWith("__reactContainer$"))!;
  const open: Fiber[] = [root[key] as Fiber];
  let db: { batch: Batch } | undefined;
  while (!db && open.length > 0) {
    const fiber = open.pop()!;
    db = fiber.memoizedProps?.services?.shift?.repository?.db;
    if (fiber.child) open.push(fiber.child);
    if (fiber.sibling) open.push(fiber.sibling);
  }
  if (!db) throw new Error("the lane's database client was not found in the page");
  const batch = db.batch.bind(db);
  const waiting: Array<() => void> = [];
  const held = window as unknown as HeldClaims;
  held.claimsStored = 0;
  held.releaseClaim = () => waiting.shift()?.();
  db.batch = async (statements) => {
    await batch(statements);
    if (!JSON.stringify(statements).includes("refund.electronic_requested")) return;
    held.claimsStored += 1;
    await new Promise<void>((go) => waiting.push(go));
  };
}

/** In the page: how many claims were stored since they were held. */
export const claimsStored = () => (window as unknown as HeldClaims).claimsStored;

/** In the page: the oldest held claim's answer goes on to the page. */
export const releaseClaim = () => (window as unknown as HeldClaims).releaseClaim();
