/** Stands in for the live overlay surface: a transparent surface that draws nothing yet. */
export function LiveOverlayPlaceholder() {
  return <div data-testid="live-overlay-placeholder" style={{ width: '100%', height: '100%' }} />;
}
