import { useSyncExternalStore } from "react";
import type { ObservableStore } from "../lane/observableStore";

/** The selected part of a store's value; re-renders when a publish changes it. */
export function useStore<T, S>(store: ObservableStore<T>, select: (state: T) => S): S {
  return useSyncExternalStore(store.subscribe, () => select(store.get()));
}
