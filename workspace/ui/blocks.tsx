/**
 * The building blocks the workspace screens share: banners, statistics, panels, cards, pills,
 * monograms, skeletons and filter pills. Their look lives in `workspace.css`.
 */
import type { ReactNode } from 'react';

export type Tone = 'neutral' | 'accent' | 'positive' | 'warning' | 'danger';

/** The first letters of a name's first two words, upper case; "—" for an empty name. */
export function monogramLetters(name: string): string {
  const words = name.trim().split(/\s+/).filter(Boolean);
  if (words.length === 0) return '—';
  return words
    .slice(0, 2)
    .map((word) => Array.from(word)[0])
    .join('')
    .toUpperCase();
}

export function Monogram({ name, size = 26 }: { name: string; size?: number }) {
  return (
    <span
      className="ws-monogram"
      aria-hidden="true"
      style={{ width: size, height: size, fontSize: Math.round(size * 0.36) }}
    >
      {monogramLetters(name)}
    </span>
  );
}

export function Pill({ tone = 'neutral', children }: { tone?: Tone; children: ReactNode }) {
  return <span className={`ws-pill ws-pill-${tone}`}>{children}</span>;
}

/** A heading with one word in the accent serif italic. */
export function AccentHeading({
  before,
  accent,
  after = '',
  level = 1,
}: {
  before: string;
  accent: string;
  after?: string;
  level?: 1 | 2;
}) {
  const Tag = level === 1 ? 'h1' : 'h2';
  return (
    <Tag className="ws-heading">
      {before}
      {before && ' '}
      <em className="ws-accent-word">{accent}</em>
      {after}
    </Tag>
  );
}

export function ExplainerBanner({
  icon,
  heading,
  description,
  meta,
  action,
}: {
  icon: ReactNode;
  heading: ReactNode;
  description: ReactNode;
  meta?: ReactNode;
  action?: { label: string; onClick(): void; disabled?: boolean };
}) {
  return (
    <section className="ws-explainer">
      <span className="ws-explainer-icon">{icon}</span>
      <div className="ws-explainer-body">
        <div className="ws-explainer-heading">{heading}</div>
        <p>{description}</p>
        {meta && <p className="ws-explainer-meta">{meta}</p>}
      </div>
      {action && (
        <button
          type="button"
          className="ws-button ws-button-accent ws-pill-button"
          onClick={action.onClick}
          disabled={action.disabled}
        >
          {action.label}
        </button>
      )}
    </section>
  );
}

export function StatGrid({ columns, children }: { columns: 2 | 3 | 4 | 5; children: ReactNode }) {
  return <div className={`ws-stat-grid ws-stat-grid-${columns}`}>{children}</div>;
}

export function StatTile({
  label,
  icon,
  value,
  detail,
  tone = 'neutral',
}: {
  label: string;
  icon?: ReactNode;
  value: ReactNode;
  detail?: ReactNode;
  tone?: 'neutral' | 'accent' | 'positive' | 'warning';
}) {
  return (
    <div className={`ws-stat-tile ws-tone-${tone}`}>
      <span className="ws-eyebrow">
        {icon}
        {label}
      </span>
      <span className="ws-stat-value">{value}</span>
      {detail && <span className="ws-stat-detail">{detail}</span>}
    </div>
  );
}

export function Surface({
  icon,
  title,
  caption,
  action,
  children,
  className = '',
}: {
  icon?: ReactNode;
  title?: ReactNode;
  caption?: ReactNode;
  action?: ReactNode;
  children: ReactNode;
  className?: string;
}) {
  return (
    <section className={`ws-surface ${className}`.trim()}>
      {title !== undefined && (
        <header className="ws-surface-header">
          {icon}
          <h2>{title}</h2>
          {caption !== undefined && <span className="ws-surface-caption">{caption}</span>}
          {action && <span className="ws-surface-action">{action}</span>}
        </header>
      )}
      {children}
    </section>
  );
}

export function RecordGrid({ children }: { children: ReactNode }) {
  return <div className="ws-record-grid">{children}</div>;
}

export function RecordCard({
  children,
  onClick,
  label,
}: {
  children: ReactNode;
  onClick?: () => void;
  label?: string;
}) {
  return (
    <article
      className={`ws-record-card${onClick ? ' ws-clickable' : ''}`}
      aria-label={label}
      onClick={onClick}
    >
      {children}
    </article>
  );
}

export function Skeleton({
  width = '100%',
  height = 14,
}: {
  width?: number | string;
  height?: number;
}) {
  return <span className="ws-skeleton" aria-hidden="true" style={{ width, height }} />;
}

export function FilterPills<T extends string>({
  options,
  active,
  onChange,
  label,
}: {
  options: { value: T; label: string }[];
  active: T;
  onChange(value: T): void;
  label: string;
}) {
  return (
    <div className="ws-filter-pills" role="group" aria-label={label}>
      {options.map((option) => (
        <button
          key={option.value}
          type="button"
          className={option.value === active ? 'ws-filter-pill ws-active' : 'ws-filter-pill'}
          aria-pressed={option.value === active}
          onClick={() => onChange(option.value)}
        >
          {option.label}
        </button>
      ))}
    </div>
  );
}
