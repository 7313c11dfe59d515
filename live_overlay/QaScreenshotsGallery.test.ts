import { describe, expect, it } from 'vitest';
import { isGalleryImage } from './QaScreenshotsGallery';

describe('gallery images', () => {
  it.each([
    ['data:image/jpeg;base64,/9j/AAAA', true],
    ['data:image/png;base64,iVBORw0KGgo=', true],
    ['data:image/webp;base64,UklGRg==', true],
    [' DATA:IMAGE/JPEG;BASE64,AAAA ', true],
    ['data:image/svg+xml;base64,PHN2Zz4=', false],
    ['data:image/gif;base64,R0lGOD==', false],
    ['data:text/html;base64,PHNjcmlwdD4=', false],
    ['data:image/png;base64,AA"onerror="x', false],
    ['https://example.com/a.png', false],
    ['javascript:alert(1)', false],
    [42, false],
  ])('%j → %s', (url, ok) => {
    expect(isGalleryImage(url)).toBe(ok);
  });
});
