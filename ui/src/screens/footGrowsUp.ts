/**
 * A ref for a foot held at the bottom of a scrolling card. When the foot grows (a badge's holder,
 * what the reader read, a refusal) while the card shows its end, the card scrolls by as much, so
 * what showed just above the foot still shows there rather than going under it. A card scrolled
 * elsewhere is left where it is.
 */
export function footGrowsUp(foot: HTMLElement | null): (() => void) | undefined {
  const card = foot?.parentElement;
  if (!foot || !card) return undefined;
  let height = foot.offsetHeight;
  const watch = new ResizeObserver(() => {
    const grown = foot.offsetHeight - height;
    height = foot.offsetHeight;
    const endShownBefore = card.scrollHeight - grown - card.clientHeight - card.scrollTop <= 1;
    if (grown > 0 && endShownBefore) card.scrollTop = card.scrollHeight;
  });
  watch.observe(foot);
  return () => watch.disconnect();
}
