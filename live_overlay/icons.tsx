/** The overlay's small line icons (24-unit view box, drawn in the current text colour). */
import type { ReactNode } from 'react';

function Icon({ children, size = 14 }: { children: ReactNode; size?: number }) {
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={2}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
    >
      {children}
    </svg>
  );
}

export const Sparkles = () => (
  <Icon>
    <path d="M12 3l1.8 4.7L18.5 9.5l-4.7 1.8L12 16l-1.8-4.7L5.5 9.5l4.7-1.8z" />
    <path d="M19 15l.8 2.2L22 18l-2.2.8L19 21l-.8-2.2L16 18l2.2-.8z" />
  </Icon>
);
export const Camera = () => (
  <Icon>
    <path d="M4 8h3l2-3h6l2 3h3v11H4z" />
    <circle cx="12" cy="13" r="3.5" />
  </Icon>
);
export const Copy = () => (
  <Icon>
    <rect x="9" y="9" width="11" height="11" rx="2" />
    <path d="M5 15V5a1 1 0 0 1 1-1h10" />
  </Icon>
);
export const Rotate = () => (
  <Icon>
    <path d="M3 12a9 9 0 1 0 3-6.7L3 8" />
    <path d="M3 3v5h5" />
  </Icon>
);
export const Close = () => (
  <Icon>
    <path d="M6 6l12 12M18 6L6 18" />
  </Icon>
);
export const Pointer = () => (
  <Icon>
    <path d="M5 3l14 7-6 2-2 6z" />
  </Icon>
);
export const Pause = () => (
  <Icon>
    <path d="M8 5v14M16 5v14" />
  </Icon>
);
export const Play = () => (
  <Icon>
    <path d="M7 4l13 8-13 8z" />
  </Icon>
);
export const Code = () => (
  <Icon size={12}>
    <path d="M8 7l-5 5 5 5M16 7l5 5-5 5" />
  </Icon>
);
export const ListIcon = () => (
  <Icon>
    <path d="M8 6h13M8 12h13M8 18h13M3 6h.01M3 12h.01M3 18h.01" />
  </Icon>
);
export const Move = () => (
  <Icon>
    <path d="M12 2v20M2 12h20M12 2l-3 3M12 2l3 3M12 22l-3-3M12 22l3-3M2 12l3-3M2 12l3 3M22 12l-3-3M22 12l-3 3" />
  </Icon>
);
export const Expand = () => (
  <Icon>
    <path d="M15 3h6v6M9 21H3v-6M21 3l-7 7M3 21l7-7" />
  </Icon>
);
export const Spinner = () => <span className="lo-spinner" aria-hidden="true" />;

/** Arrows and a dot for the snap buttons, by position. */
export function SnapIcon({ position }: { position: string }) {
  const paths: Record<string, string> = {
    left: 'M15 6l-6 6 6 6',
    right: 'M9 6l6 6-6 6',
    top: 'M6 15l6-6 6 6',
    bottom: 'M6 9l6 6 6-6',
  };
  return (
    <Icon>{paths[position] ? <path d={paths[position]} /> : <circle cx="12" cy="12" r="3" />}</Icon>
  );
}

/** The logo mark. */
export function LogoMark({ size = 18 }: { size?: number }) {
  return <img src="./logo-icon.svg" width={size} height={size} alt="" draggable={false} />;
}
