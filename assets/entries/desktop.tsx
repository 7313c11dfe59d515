import { mountPage } from '../../common/mountPage';
import { isOverlayQuery } from '../../overlay_windows/pageBoot';
import { LiveOverlayPlaceholder } from '../../live_overlay/LiveOverlayPlaceholder';
import { WorkspacePlaceholder } from '../../workspace/WorkspacePlaceholder';
import { startThemeRule } from '../../settings/themeStore';

startThemeRule();

mountPage(
  isOverlayQuery(window.location.search) ? <LiveOverlayPlaceholder /> : <WorkspacePlaceholder />,
);
