/** The signed-in user at the top bar's right: avatar and name, opening profile, sign-out and help. */
import { useEffect, useRef, useState } from 'react';
import { ChevronDown, LifeBuoy, LogOut, UserRound } from 'lucide-react';
import { getPublicWebUrl } from '../../answers/apiClient';
import { signOutOfPage } from '../../account/pageAccount';
import { useCurrentUser } from '../../account/workspaceHooks';
import { openExternal } from '../../overlay_windows/desktopBridge';
import { useNavigation } from '../navigation';
import { accountInitials, accountLabel } from './accountFigures';

export const HELP_PAGES: { label: string; path: string }[] = [
  { label: 'Support', path: '/support' },
  { label: 'FAQs', path: '/faqs' },
  { label: 'Application shortcut guide', path: '/shortcuts' },
  { label: 'Upcoming features', path: '/upcoming-features' },
  { label: 'Terms & conditions', path: '/terms-and-conditions' },
  { label: 'Privacy policy', path: '/privacy-policy' },
];

/**
 * The user's picture, or their initials when there is none or it cannot be shown (the page's
 * content policy blocks most remote images, and a broken image must never show).
 */
export function Avatar({
  url,
  initials,
  size = 22,
}: {
  url: string | undefined;
  initials: string;
  size?: number;
}) {
  const [failed, setFailed] = useState<string | null>(null);
  const style = { width: size, height: size, fontSize: Math.round(size * 0.42) };
  if (url && failed !== url) {
    return (
      <img
        className="ws-avatar"
        src={url}
        alt=""
        referrerPolicy="no-referrer"
        style={style}
        onError={() => setFailed(url)}
      />
    );
  }
  return (
    <span className="ws-avatar ws-avatar-initials" aria-hidden="true" style={style}>
      {initials}
    </span>
  );
}

export function AccountMenu() {
  const { user } = useCurrentUser();
  const [open, setOpen] = useState(false);
  const container = useRef<HTMLDivElement>(null);
  const label = accountLabel(user?.name, user?.email);
  const initials = accountInitials(user?.name, user?.email);

  useEffect(() => {
    if (!open) return;
    const closeOutside = (event: MouseEvent) => {
      if (!container.current?.contains(event.target as Node)) setOpen(false);
    };
    const closeOnEscape = (event: KeyboardEvent) => {
      if (event.key === 'Escape') setOpen(false);
    };
    document.addEventListener('mousedown', closeOutside);
    document.addEventListener('keydown', closeOnEscape);
    return () => {
      document.removeEventListener('mousedown', closeOutside);
      document.removeEventListener('keydown', closeOnEscape);
    };
  }, [open]);

  const run = (action: () => void) => () => {
    setOpen(false);
    action();
  };

  return (
    <div className="ws-account" ref={container}>
      <button
        type="button"
        className="ws-account-trigger"
        aria-label="Account menu"
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen((was) => !was)}
      >
        <Avatar url={user?.avatarUrl} initials={initials} />
        <span className="ws-account-name" data-testid="account-name">
          {label}
        </span>
        <ChevronDown size={14} aria-hidden="true" />
      </button>
      {open && (
        <div className="ws-account-menu" role="menu" aria-label="Account">
          <div className="ws-account-header">
            <Avatar url={user?.avatarUrl} initials={initials} size={32} />
            <div>
              <p className="ws-account-header-name">{label}</p>
              <p className="ws-eyebrow">{user?.username ? user.username.toUpperCase() : '—'}</p>
            </div>
          </div>
          <button
            type="button"
            role="menuitem"
            className="ws-menu-item"
            onClick={run(() => useNavigation.getState().navigate('profile'))}
          >
            <UserRound size={15} aria-hidden="true" />
            Profile
          </button>
          <button
            type="button"
            role="menuitem"
            className="ws-menu-item"
            onClick={run(() => void signOutOfPage())}
          >
            <LogOut size={15} aria-hidden="true" />
            Log out
          </button>
          <hr className="ws-menu-separator" />
          <p className="ws-eyebrow ws-menu-heading">Help &amp; resources</p>
          {HELP_PAGES.map((page) => (
            <button
              key={page.path}
              type="button"
              role="menuitem"
              className="ws-menu-item"
              onClick={run(() => void openExternal(`${getPublicWebUrl()}${page.path}`))}
            >
              <LifeBuoy size={15} aria-hidden="true" />
              {page.label}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
