/**
 * One lane controller for the signed-in cashier and the open till session. A controller stays
 * subscribed to the scale, the printer and its timers until disposed, so the one replaced by the
 * next sign-in or till, or dropped at sign-out, is disposed at once.
 */
export class ControllerHolder<C extends { dispose(): void }> {
  private held: { employeeId: string; tillId: string; c: C } | null = null;

  /** The controller of this cashier and till, made by `make` when it is not the one held. */
  hold(employeeId: string, tillId: string, make: () => C): C {
    const held = this.held;
    if (held && held.employeeId === employeeId && held.tillId === tillId) return held.c;
    this.drop();
    this.held = { employeeId, tillId, c: make() };
    return this.held.c;
  }

  drop(): void {
    const held = this.held;
    this.held = null;
    held?.c.dispose();
  }
}
