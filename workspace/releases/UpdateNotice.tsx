/**
 * The sidebar footer's update block, under the installed version: the "Update available" notice when
 * a newer release is published, and the update button. The frame renders it under its footer
 * rows; the update dialog is the page's own (`UpdateDialog`).
 */
import { ArrowUpCircle, RefreshCw } from 'lucide-react';
import { isVersionNewer } from '../../settings/versions';
import { useLatestRelease } from './latestRelease';
import { updateStore, useUpdates } from './pageUpdates';
import { updateButtonLabel } from './updateTexts';
import './releases.css';

export function UpdateNotice() {
  const installed = useUpdates((s) => s.installedVersion);
  const update = useUpdates((s) => s.update);
  const downloaded = useUpdates((s) => s.downloaded);
  const latest = useLatestRelease();
  const busy = update.status === 'checking' || update.status === 'downloading';
  const offerLatest = installed && !downloaded && isVersionNewer(latest.version, installed);
  return (
    <div className="rel-notice">
      {offerLatest && (
        <button
          type="button"
          className="rel-available"
          aria-label={`Update available: version ${latest.version}`}
          onClick={() => void updateStore.checkForUpdates('manual')}
        >
          <ArrowUpCircle size={15} aria-hidden="true" />
          <span>
            <strong>Update available</strong>
            <small>v{latest.version} — click to install</small>
          </span>
        </button>
      )}
      <button
        type="button"
        className="rel-check"
        disabled={busy}
        onClick={() => void updateStore.checkForUpdates('manual')}
      >
        <RefreshCw
          size={14}
          aria-hidden="true"
          className={update.status === 'checking' ? 'ws-spin' : undefined}
        />
        {updateButtonLabel(update)}
      </button>
    </div>
  );
}
