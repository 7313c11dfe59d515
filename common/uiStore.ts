/** The pending-task counter: while any list load runs, every window shows its progress bar. */
import { createStore } from 'zustand';
import { boundStore } from './boundStore';

export interface UiState {
  pendingTasks: number;
  isPending: boolean;
  startTask(): void;
  endTask(): void;
}

export function createUiStore() {
  return createStore<UiState>()((set) => ({
    pendingTasks: 0,
    isPending: false,
    startTask: () => set((s) => ({ pendingTasks: s.pendingTasks + 1, isPending: true })),
    endTask: () =>
      set((s) => {
        const pendingTasks = Math.max(0, s.pendingTasks - 1);
        return { pendingTasks, isPending: pendingTasks > 0 };
      }),
  }));
}

export type UiStore = ReturnType<typeof createUiStore>;

/** This page's counter. */
export const useUiStore = boundStore(createUiStore());
