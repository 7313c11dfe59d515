/** The fixed column at the window's left: logo, "Go live", the main screens, the footer rows. */
import {
  Bot,
  FileText,
  History,
  House,
  MessageSquare,
  Moon,
  Package,
  Settings,
  Sun,
  type LucideIcon,
} from 'lucide-react';
import { UpdateNotice } from '../releases/UpdateNotice';
import { useThemeStore } from '../../settings/themeStore';
import { showHistory, useNavigation, type MainScreen, type ScreenName } from '../navigation';
import { LogoMark } from './LogoMark';

interface Item {
  screen: ScreenName;
  label: string;
  icon: LucideIcon;
  /** Other screens on which this item counts as current. */
  alsoOn?: MainScreen[];
}

const MAIN_ITEMS: Item[] = [
  { screen: 'launch', label: 'Launch', icon: House },
  { screen: 'assistants', label: 'Assistants', icon: Bot },
  { screen: 'history', label: 'History', icon: History, alsoOn: ['history-detail'] },
  { screen: 'documents', label: 'Documents', icon: FileText },
];

const FOOTER_ITEMS: Item[] = [
  { screen: 'releases', label: 'Releases', icon: Package },
  { screen: 'feedback', label: 'Feedback', icon: MessageSquare },
  { screen: 'profile', label: 'Settings', icon: Settings },
];

function choose(screen: ScreenName): void {
  const navigation = useNavigation.getState();
  if (screen === 'history') return showHistory();
  if (screen === 'launch') useNavigation.setState({ selectedAssistantId: null });
  navigation.navigate(screen);
}

function NavRow({ item, current }: { item: Item; current: MainScreen }) {
  const active = item.screen === current || (item.alsoOn?.includes(current) ?? false);
  const Icon = item.icon;
  return (
    <button
      type="button"
      className={active ? 'ws-nav-row ws-active' : 'ws-nav-row'}
      aria-current={active ? 'page' : undefined}
      onClick={() => choose(item.screen)}
    >
      <Icon size={16} strokeWidth={1.75} aria-hidden="true" />
      <span>{item.label}</span>
    </button>
  );
}

export function Sidebar() {
  const current = useNavigation((s) => s.screen);
  const version = useNavigation((s) => s.installedVersion);
  const resolved = useThemeStore((s) => s.resolved);
  const dark = resolved === 'dark';
  return (
    <aside className="ws-sidebar" data-testid="sidebar">
      <div className="ws-sidebar-logo">
        <LogoMark size={26} />
        <span className="ws-wordmark">quillory</span>
      </div>
      <button
        type="button"
        className="ws-go-live"
        onClick={() => useNavigation.getState().openComposer(null)}
      >
        <span className="ws-pulse-dot" aria-hidden="true" />
        Go live
      </button>
      <nav className="ws-nav" aria-label="Main">
        <span className="ws-eyebrow ws-nav-heading">Main</span>
        {MAIN_ITEMS.map((item) => (
          <NavRow key={item.screen} item={item} current={current} />
        ))}
      </nav>
      <div className="ws-sidebar-footer">
        <button
          type="button"
          className="ws-nav-row"
          onClick={() => useThemeStore.getState().setTheme(dark ? 'light' : 'dark')}
        >
          {dark ? (
            <Sun size={16} strokeWidth={1.75} aria-hidden="true" />
          ) : (
            <Moon size={16} strokeWidth={1.75} aria-hidden="true" />
          )}
          <span>Theme</span>
        </button>
        {FOOTER_ITEMS.map((item) => (
          <NavRow key={item.screen} item={item} current={current} />
        ))}
        {version && (
          <p className="ws-installed" aria-label={`Installed version ${version}`}>
            <span className="ws-installed-dot" aria-hidden="true" />v{version}{' '}
            <span className="ws-installed-word">installed</span>
          </p>
        )}
        <UpdateNotice />
      </div>
    </aside>
  );
}
