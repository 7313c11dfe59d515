/** A React hook over a store made with zustand's `createStore`, with the store's API on it. */
import { useStore, type StoreApi } from 'zustand';

type StateOf<Api> = Api extends { getState: () => infer T } ? T : never;

export function boundStore<Api extends StoreApi<StateOf<Api>>>(api: Api) {
  type T = StateOf<Api>;
  function useBoundStore(): T;
  function useBoundStore<U>(selector: (state: T) => U): U;
  function useBoundStore<U>(selector?: (state: T) => U) {
    return useStore(api, selector ?? ((state: T) => state as unknown as U));
  }
  return Object.assign(useBoundStore, api);
}
