import { isOverlayQuery } from '../../overlay_windows/pageBoot';

// Each kind of window loads only its own code: the overlay opens during a live call, and the
// workspace's screens would only slow it down (and the overlay's code the main window). This
// module imports nothing else, so that all the code a window needs is asked for at once.
const content = isOverlayQuery(window.location.search)
  ? import('../../live_overlay/overlayWindowPage').then((m) => m.overlayWindowPage)
  : import('../../workspace/mainWindowPage').then((m) => m.mainWindowPage);

void Promise.all([import('./pageStart'), content]).then(([{ startPage }, draw]) => startPage(draw));
