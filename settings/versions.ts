// Release versions and sizes as the update screens show them.

function versionParts(text: string): number[] | null {
  const plain = text.trim().replace(/^[vV]/, '');
  if (!plain) return null;
  const parts = plain.split('.');
  if (parts.some((part) => !/^\d+$/.test(part))) return null;
  return parts.map(Number);
}

/** Whether version `a` is newer than `b`; unreadable versions are never newer. */
export function isVersionNewer(a: string, b: string): boolean {
  const left = versionParts(a);
  const right = versionParts(b);
  if (!left || !right) return false;
  for (let i = 0; i < Math.max(left.length, right.length); i++) {
    const x = left[i] ?? 0;
    const y = right[i] ?? 0;
    if (x !== y) return x > y;
  }
  return false;
}

/** "1.5 GB" from 1024 MB up, else rounded megabytes: "90 MB". */
export function formatBuildSize(sizeBytes: number): string {
  const mb = sizeBytes / 1048576;
  return mb >= 1024 ? `${(mb / 1024).toFixed(1)} GB` : `${Math.round(mb)} MB`;
}
