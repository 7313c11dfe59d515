/** The product's mark: a "Q" whose tail cuts out of a rounded square. */
export function LogoMark({ size = 28, className }: { size?: number; className?: string }) {
  return (
    <svg
      className={className}
      width={size}
      height={size}
      viewBox="0 0 64 64"
      aria-hidden="true"
      focusable="false"
    >
      <rect width="64" height="64" rx="15" fill="var(--ws-accent, #e8480f)" />
      <path
        d="M32 14a18 18 0 1 0 10.6 32.6l6.7 6.7 4.2-4.2-6.7-6.7A18 18 0 0 0 32 14zm0 6a12 12 0 1 1 0 24 12 12 0 0 1 0-24z"
        fill="#fff6f1"
      />
    </svg>
  );
}
