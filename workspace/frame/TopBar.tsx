/** The bar above the content: back and forward through the screens, the account menu. */
import { ChevronLeft, ChevronRight } from 'lucide-react';
import { useNavigation } from '../navigation';
import { AccountMenu } from './AccountMenu';

export function TopBar() {
  const canGoBack = useNavigation((s) => s.back.length > 0);
  const canGoForward = useNavigation((s) => s.forward.length > 0);
  return (
    <header className="ws-topbar">
      <div className="ws-topbar-history">
        <button
          type="button"
          className="ws-round-button"
          aria-label="Go back"
          disabled={!canGoBack}
          onClick={() => useNavigation.getState().goBack()}
        >
          <ChevronLeft size={16} aria-hidden="true" />
        </button>
        <button
          type="button"
          className="ws-round-button"
          aria-label="Go forward"
          disabled={!canGoForward}
          onClick={() => useNavigation.getState().goForward()}
        >
          <ChevronRight size={16} aria-hidden="true" />
        </button>
      </div>
      <AccountMenu />
    </header>
  );
}
