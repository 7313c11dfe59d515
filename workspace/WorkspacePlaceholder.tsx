/** Stands in for the workspace screens until they are built. */
export function WorkspacePlaceholder() {
  return (
    <main className="workspace-placeholder" data-testid="workspace-placeholder">
      <h1>Quillory</h1>
      <p>Your workspace is being prepared.</p>
    </main>
  );
}
