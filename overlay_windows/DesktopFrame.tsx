import { useEffect, useState, type ReactNode } from 'react';
import { isOverlayQuery } from './pageBoot';
import { isDesktop, resize, type ResizeEdge } from './desktopBridge';
import './desktopFrame.css';

const GRIPS: ResizeEdge[] = ['n', 's', 'e', 'w', 'ne', 'nw', 'se', 'sw'];

/** Keeps `isOverlayQuery` current across history changes (push, replace, back and forward). */
function useIsOverlayPage(): boolean {
  const [overlay, setOverlay] = useState(() => isOverlayQuery(window.location.search));
  useEffect(() => {
    const check = () => setOverlay(isOverlayQuery(window.location.search));
    const wrap = (name: 'pushState' | 'replaceState') => {
      const original = history[name].bind(history);
      history[name] = (...args: Parameters<History['pushState']>) => {
        original(...args);
        check();
      };
      return () => {
        history[name] = original;
      };
    };
    const unwrapPush = wrap('pushState');
    const unwrapReplace = wrap('replaceState');
    window.addEventListener('popstate', check);
    return () => {
      unwrapPush();
      unwrapReplace();
      window.removeEventListener('popstate', check);
    };
  }, []);
  return overlay;
}

function setIcons(): void {
  for (const rel of ['icon', 'apple-touch-icon']) {
    let link = document.head.querySelector<HTMLLinkElement>(`link[rel="${rel}"]`);
    if (!link) {
      link = document.createElement('link');
      link.rel = rel;
      document.head.appendChild(link);
    }
    link.href = './logo-icon.svg';
  }
}

/** The outermost container of every page inside the native shell. */
export function DesktopFrame({ children }: { children: ReactNode }) {
  const overlay = useIsOverlayPage();
  const desktop = isDesktop();

  useEffect(() => {
    const root = document.documentElement;
    if (overlay) {
      root.setAttribute('data-live-overlay', '1');
      for (const el of [root, document.body]) {
        el.style.background = 'transparent';
        el.style.colorScheme = 'normal';
      }
    } else if (desktop) {
      setIcons();
    }
  }, [overlay, desktop]);

  if (!desktop || overlay) return <>{children}</>;
  return (
    <>
      {children}
      {GRIPS.map((edge) => (
        <div
          key={edge}
          className={`desktop-frame-grip desktop-frame-grip-${edge}`}
          data-resize-edge={edge}
          onMouseDown={(event) => {
            if (event.button === 0) void resize(edge);
          }}
        />
      ))}
    </>
  );
}
