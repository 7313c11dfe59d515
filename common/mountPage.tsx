import { StrictMode, type ReactNode } from 'react';
import { createRoot } from 'react-dom/client';
import { DesktopFrame } from '../overlay_windows/DesktopFrame';
import { ProgressBar } from './PageProgressBar';
import './base.css';

/** Mounts a page's content inside the desktop frame, under the window's progress bar. */
export function mountPage(content: ReactNode): void {
  const container = document.getElementById('root');
  if (!container) throw new Error('page has no #root element');
  createRoot(container).render(
    <StrictMode>
      <DesktopFrame>
        <ProgressBar />
        {content}
      </DesktopFrame>
    </StrictMode>,
  );
}
