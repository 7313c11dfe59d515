/**
 * A record's screenshots as thumbnails with a preview dialog. Only image data URLs of PNG, JPEG
 * or WebP are shown: anything else (a remote address, script, another type) is left out.
 */
import { useEffect, useState } from 'react';
import { Camera, Close } from './icons';
import './qaScreenshotsGallery.css';

const IMAGE_DATA_URL = /^data:image\/(png|jpeg|webp)(;[a-z0-9=.+-]+)*;base64,[a-z0-9+/=\s]+$/i;

export function isGalleryImage(url: unknown): url is string {
  return typeof url === 'string' && IMAGE_DATA_URL.test(url.trim());
}

export function QaScreenshotsGallery({
  screenshots,
  variant = 'inline',
}: {
  screenshots: readonly unknown[];
  variant?: 'inline' | 'grid';
}) {
  const images = screenshots.filter(isGalleryImage);
  const [open, setOpen] = useState<number | null>(null);

  useEffect(() => {
    if (open === null) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') setOpen(null);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [open]);

  if (images.length === 0) return null;
  return (
    <div className="qa-gallery">
      <div className="qa-gallery-heading">
        <Camera /> Screenshots ({images.length})
      </div>
      <div className={`qa-gallery-${variant}`}>
        {images.map((src, i) => (
          <button key={i} type="button" className="qa-gallery-thumb" onClick={() => setOpen(i)}>
            <img src={src} alt={`Screenshot ${i + 1}`} />
          </button>
        ))}
      </div>
      {open !== null && images[open] && (
        <div
          className="qa-gallery-backdrop"
          onPointerDown={(event) => event.target === event.currentTarget && setOpen(null)}
        >
          <div className="qa-gallery-dialog" role="dialog" aria-label={`Screenshot ${open + 1}`}>
            <button
              type="button"
              className="qa-gallery-close"
              aria-label="Close screenshot preview"
              onClick={() => setOpen(null)}
            >
              <Close />
            </button>
            <img src={images[open]} alt={`Screenshot ${open + 1}`} />
            <div className="qa-gallery-caption">
              Screenshot {open + 1} of {images.length}
            </div>
          </div>
        </div>
      )}
    </div>
  );
}
