/**
 * The session detail's export: builds the PDF report and saves it through the shell into the
 * user's download folder. Success is told only once the shell has answered with the saved file.
 */
import { Download, Loader2 } from 'lucide-react';
import { useState } from 'react';
import { saveDownload } from '../../overlay_windows/desktopBridge';
import { notifyError, notifySuccess } from '../ui/notify';
import type { ReportSession } from './reportRecord';

export async function exportSessionPdf(session: ReportSession, includeScreenshots: boolean) {
  // The PDF writer and its fonts load with the first report rather than with the window.
  const [{ buildSessionReport }, { reportFonts, imageAsPng }] = await Promise.all([
    import('./sessionReport'),
    import('./reportAssets'),
  ]);
  const report = await buildSessionReport(session, {
    fonts: reportFonts(),
    includeScreenshots,
    convertImage: imageAsPng,
  });
  const saved = await saveDownload(report.fileName, report.bytes);
  if (!saved.ok) throw new Error(String(saved.error));
  return saved.value;
}

export function DownloadSessionPdfButton({
  session,
  includeScreenshots,
}: {
  session: ReportSession;
  includeScreenshots: boolean;
}) {
  const [working, setWorking] = useState(false);
  const empty = (session.qaRecords?.length ?? 0) === 0;
  const run = async () => {
    setWorking(true);
    try {
      await exportSessionPdf(session, includeScreenshots);
      notifySuccess('Session PDF downloaded');
    } catch (error) {
      console.error('[history] PDF export failed:', error);
      notifyError('Could not generate PDF. Try again.');
    } finally {
      setWorking(false);
    }
  };
  return (
    <button
      type="button"
      className="ws-button ws-button-accent history-export"
      data-testid="download-session-pdf"
      disabled={working || empty}
      aria-busy={working}
      onClick={() => void run()}
    >
      {working ? (
        <>
          <Loader2 size={14} className="history-spin" aria-hidden="true" /> Generating PDF…
        </>
      ) : (
        <>
          <Download size={14} aria-hidden="true" /> Download PDF
        </>
      )}
    </button>
  );
}
