/**
 * The page side of the browser rendering benchmark (bundled and loaded by rendererBench.ts):
 * renders a growing answer with the overlay's renderer, one update per stream step, and records
 * each update's time from the change to the end of its layout, plus the long tasks the browser
 * reported, and how much text was drawn at the end. Each update runs in a task of its own, marked "qa-update" for the trace.
 */
import { createElement } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { AIResponseRenderer } from '../AIResponseRenderer';

declare global {
  interface Window {
    runRendererBench(
      answer: string,
      step: number,
    ): Promise<{ updates: number[]; longTasks: number[]; drawn: number; height: number }>;
  }
}

const nextFrame = () =>
  new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

window.runRendererBench = async (answer, step) => {
  const longTasks: number[] = [];
  const observer = new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) longTasks.push(entry.duration);
  });
  observer.observe({ entryTypes: ['longtask'] });
  const host = document.createElement('div');
  host.style.width = '420px';
  document.body.appendChild(host);
  const root = createRoot(host);
  const updates: number[] = [];
  await nextFrame();
  for (let end = step; end < answer.length + step; end += step) {
    performance.mark('qa-update');
    const start = performance.now();
    flushSync(() =>
      root.render(
        createElement(AIResponseRenderer, { content: answer.slice(0, end), mode: 'coding' }),
      ),
    );
    // Style and layout of the new content, as a paint would need them.
    void host.offsetHeight;
    updates.push(performance.now() - start);
    await nextFrame();
  }
  await nextFrame();
  observer.disconnect();
  // How much was drawn and how high, so that a renderer that failed quietly, or lays the same
  // text out differently, shows.
  const drawn = host.textContent?.length ?? 0;
  const height = host.offsetHeight;
  root.unmount();
  host.remove();
  return { updates, longTasks, drawn, height };
};
