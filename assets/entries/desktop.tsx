import { mountPage } from '../../common/mountPage';
import { isOverlayQuery } from '../../overlay_windows/pageBoot';
import { LiveOverlayPlaceholder } from '../../live_overlay/LiveOverlayPlaceholder';
import { WorkspacePlaceholder } from '../../workspace/WorkspacePlaceholder';
import { startThemeRule } from '../../settings/themeStore';
import { platformCapabilities } from '../../overlay_windows/desktopBridge';

startThemeRule();
// Asked at once, so that display texts know the platform by the time they are drawn.
void platformCapabilities();

mountPage(
  isOverlayQuery(window.location.search) ? <LiveOverlayPlaceholder /> : <WorkspacePlaceholder />,
);
