/**
 * The permission dialog as something to wait on: `ask` opens it and answers how it ended. Only
 * one caller waits at a time; asking again answers the earlier caller "cancel".
 */
import { createStore } from 'zustand';
import { boundStore } from '../../common/boundStore';

export type PromptOutcome = 'granted' | 'cancel';

export interface PromptRequest {
  title: string;
  description: string;
  requireScreen: boolean;
}

export const DEFAULT_PROMPT: PromptRequest = {
  title: 'Enable system access',
  description:
    "Quillory needs microphone and screenshot access to power the live assistant. Grant once and you won't be asked again.",
  requireScreen: true,
};

export interface PermissionPromptState {
  /** The open dialog's texts, or null while it is closed. */
  request: PromptRequest | null;
  ask(request?: Partial<PromptRequest>): Promise<PromptOutcome>;
  /** Ends the current opening; the waiting caller gets `outcome`. */
  settle(outcome: PromptOutcome): void;
}

export function createPermissionPromptStore() {
  let answer: ((outcome: PromptOutcome) => void) | null = null;
  return createStore<PermissionPromptState>()((set) => ({
    request: null,
    ask(request = {}) {
      answer?.('cancel');
      return new Promise<PromptOutcome>((resolve) => {
        answer = resolve;
        set({ request: { ...DEFAULT_PROMPT, ...request } });
      });
    },
    settle(outcome) {
      const waiting = answer;
      answer = null;
      set({ request: null });
      waiting?.(outcome);
    },
  }));
}

export type PermissionPromptStore = ReturnType<typeof createPermissionPromptStore>;

/** This page's permission prompt. */
export const usePermissionPrompt = boundStore(createPermissionPromptStore());
