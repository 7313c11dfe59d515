import { useEffect, useMemo } from 'react';
import { useStore } from 'zustand';
import { createProgressStore } from './progressBar';
import { useUiStore } from './uiStore';
import './progressBar.css';

const windowTimers = {
  setInterval: (run: () => void, ms: number) => window.setInterval(run, ms),
  clearInterval: (id: unknown) => window.clearInterval(id as number),
  setTimeout: (run: () => void, ms: number) => window.setTimeout(run, ms),
  clearTimeout: (id: unknown) => window.clearTimeout(id as number),
};

/** The thin bar across the window's top edge while any list load runs. */
export function ProgressBar() {
  const progress = useMemo(() => createProgressStore(windowTimers), []);
  const pending = useUiStore((s) => s.isPending);
  const { visible, percent } = useStore(progress);
  useEffect(() => progress.getState().setPending(pending), [progress, pending]);
  if (!visible) return null;
  return (
    <div
      className="progress-bar"
      role="progressbar"
      aria-label="Loading"
      aria-valuenow={Math.round(percent)}
      data-testid="progress-bar"
    >
      <span className="progress-bar__fill" style={{ width: `${percent}%` }} />
    </div>
  );
}
