/**
 * What the report needs from the page: its fonts (fetched from the application's own files when
 * the first report is made, not bundled into the script) and a PNG copy of an image PDF cannot
 * hold.
 */
import boldUrl from '../../assets/fonts/dejavu/DejaVuSans-Bold.ttf?url';
import monoUrl from '../../assets/fonts/dejavu/DejaVuSansMono.ttf?url';
import regularUrl from '../../assets/fonts/dejavu/DejaVuSans.ttf?url';
import type { ReportFonts } from './sessionReport';

let fonts: Promise<ReportFonts> | null = null;

async function fetchBytes(url: string): Promise<Uint8Array> {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`font ${url} answered ${response.status}`);
  return new Uint8Array(await response.arrayBuffer());
}

export function loadReportFonts(): Promise<ReportFonts> {
  fonts ??= Promise.all([regularUrl, boldUrl, monoUrl].map(fetchBytes)).then(
    ([regular, bold, mono]) => ({ regular: regular!, bold: bold!, mono: mono! }),
  );
  // A failed load is tried again by the next report.
  fonts.catch(() => (fonts = null));
  return fonts;
}

/** An image the engine can decode, re-encoded as PNG; null when it cannot be decoded. */
export async function imageAsPng(dataUrl: string): Promise<Uint8Array | null> {
  try {
    const bitmap = await createImageBitmap(await (await fetch(dataUrl)).blob());
    const canvas = document.createElement('canvas');
    canvas.width = bitmap.width;
    canvas.height = bitmap.height;
    canvas.getContext('2d')?.drawImage(bitmap, 0, 0);
    bitmap.close();
    const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/png'));
    return blob ? new Uint8Array(await blob.arrayBuffer()) : null;
  } catch {
    return null;
  }
}
