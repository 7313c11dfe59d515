/**
 * What the report needs from the page: its fonts, built into this module (which loads with the
 * first report, never with the window: the engine's fetch cannot read the application's own
 * scheme), and a PNG copy of an image PDF cannot hold.
 */
import bold from '../../assets/fonts/dejavu/DejaVuSans-Bold.ttf?inline';
import mono from '../../assets/fonts/dejavu/DejaVuSansMono.ttf?inline';
import regular from '../../assets/fonts/dejavu/DejaVuSans.ttf?inline';
import { dataUrlBytes, type ReportFonts } from './sessionReport';

let fonts: ReportFonts | null = null;

export function reportFonts(): ReportFonts {
  fonts ??= { regular: dataUrlBytes(regular), bold: dataUrlBytes(bold), mono: dataUrlBytes(mono) };
  return fonts;
}

/** An image the engine can decode, re-encoded as PNG; null when it cannot be decoded. */
export async function imageAsPng(dataUrl: string): Promise<Uint8Array | null> {
  try {
    const type = /^data:([^;,]+)/.exec(dataUrl)?.[1] ?? 'image/webp';
    const bitmap = await createImageBitmap(new Blob([dataUrlBytes(dataUrl)], { type }));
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
