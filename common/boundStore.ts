/** A React hook over a store made with zustand's `createStore`, with the store's API on it. */
import { useStore, type StoreApi } from 'zustand';

export function boundStore<T, Api extends StoreApi<T>>(api: Api) {
  function useBoundStore(): T;
  function useBoundStore<U>(selector: (state: T) => U): U;
  function useBoundStore<U>(selector?: (state: T) => U) {
    return useStore(api, selector ?? ((state: T) => state as unknown as U));
  }
  return Object.assign(useBoundStore, api);
}
