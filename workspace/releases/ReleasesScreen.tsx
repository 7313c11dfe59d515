/**
 * "All versions": every published build with its download links, newest as the product API
 * orders them. Downloads open in the user's browser.
 */
import { Download } from 'lucide-react';
import { useEffect, useState } from 'react';
import { apiFetch } from '../../answers/apiClient';
import { openExternal, platformCapabilities } from '../../overlay_windows/desktopBridge';
import type { Platform } from '../../overlay_windows/platformCapabilities';
import { Pill, Skeleton } from '../ui/blocks';
import {
  buildLinkText,
  fetchReleaseList,
  formatReleaseDate,
  releasesCaption,
  type ReleaseRecord,
} from './releaseList';
import './releases.css';

export function ReleasesList({
  releases,
  platform,
}: {
  releases: ReleaseRecord[] | null;
  platform: Platform;
}) {
  if (releases === null) {
    return (
      <div className="rel-list" aria-busy="true">
        {[0, 1, 2].map((i) => (
          <Skeleton key={i} height={68} />
        ))}
      </div>
    );
  }
  if (releases.length === 0) {
    return (
      <div className="rel-empty">
        <strong>No public builds yet</strong>
        <p>
          The first Quillory release will appear here the moment it publishes — this page updates
          itself, nothing to configure.
        </p>
      </div>
    );
  }
  return (
    <ul className="rel-list">
      {releases.map((release) => (
        <li key={release.version} className="rel-row" data-testid="release-row">
          <div className="rel-row-head">
            <span className="rel-version">v{release.version}</span>
            {release.isLatest && <Pill tone="accent">Latest</Pill>}
            <span className="rel-date">{formatReleaseDate(release.pubDate)}</span>
          </div>
          {release.notes && <p className="rel-notes">{release.notes}</p>}
          {release.builds.length > 0 && (
            <div className="rel-builds">
              {release.builds.map((build) => (
                <a
                  key={build.url}
                  className="rel-build"
                  href={build.url}
                  onClick={(event) => {
                    event.preventDefault();
                    void openExternal(build.url);
                  }}
                >
                  <Download size={13} aria-hidden="true" />
                  {buildLinkText(build, platform)}
                </a>
              ))}
            </div>
          )}
        </li>
      ))}
    </ul>
  );
}

export function ReleasesScreen() {
  const [releases, setReleases] = useState<ReleaseRecord[] | null>(null);
  const [platform, setPlatform] = useState<Platform | null>(null);
  useEffect(() => {
    let live = true;
    void fetchReleaseList(apiFetch).then((list) => live && setReleases(list));
    void platformCapabilities().then((found) => live && setPlatform(found.platform));
    return () => {
      live = false;
    };
  }, []);
  return (
    <section className="ws-narrow-screen">
      <header className="ws-narrow-header">
        <h1>All versions</h1>
        <p>{platform && releasesCaption(platform)}</p>
      </header>
      <ReleasesList releases={platform ? releases : null} platform={platform ?? 'macos'} />
    </section>
  );
}
