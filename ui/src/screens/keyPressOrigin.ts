// A key press acts only on the element where it went down.
//
// A keydown handler may open a step whose dialog takes the focus at once (Enter on "Other cash"
// opens the cash step and its pad takes the focus). The same press then
// goes on: its keypress clicks the newly focused button (Enter), a held key repeats onto it, and
// its keyup lands there. Each of those is dropped here, before any handler or the browser's own
// action sees it, so one press does one thing. A held Enter's repeats on a button are dropped too:
// the button may stand for the next change by then (Deactivate turned Reactivate).

/** Keeps each key press on the element its keydown reached; returns the function that stops it. */
export function keepPressesWhereTheyStarted(target: Window): () => void {
  const origin = new Map<string, EventTarget | null>();
  const idOf = (e: KeyboardEvent) => e.code || e.key;
  const drop = (e: KeyboardEvent) => {
    e.preventDefault();
    e.stopImmediatePropagation();
  };
  const moved = (e: KeyboardEvent) => origin.has(idOf(e)) && origin.get(idOf(e)) !== e.target;
  const onButton = (e: KeyboardEvent) => e.key === "Enter" && e.target instanceof Element && e.target.closest("button") !== null;

  const onDown = (event: Event) => {
    const e = event as KeyboardEvent;
    if (e.repeat && (moved(e) || onButton(e))) drop(e);
    else if (!e.repeat) origin.set(idOf(e), e.target);
  };
  const onPress = (event: Event) => {
    const e = event as KeyboardEvent;
    if (moved(e)) drop(e);
  };
  const onUp = (event: Event) => {
    const e = event as KeyboardEvent;
    if (moved(e)) drop(e);
    origin.delete(idOf(e));
  };
  // A press whose keyup never comes (focus left the window) must not hold its origin for ever.
  const forget = () => origin.clear();

  target.addEventListener("keydown", onDown, { capture: true });
  target.addEventListener("keypress", onPress, { capture: true });
  target.addEventListener("keyup", onUp, { capture: true });
  target.addEventListener("blur", forget);
  return () => {
    target.removeEventListener("keydown", onDown, { capture: true });
    target.removeEventListener("keypress", onPress, { capture: true });
    target.removeEventListener("keyup", onUp, { capture: true });
    target.removeEventListener("blur", forget);
  };
}
