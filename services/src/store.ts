// The SQLite file behind the backend: accounts, sessions, refresh tokens and the five tables.
// Every data write goes through here so that the change feed sees it.
import Database from 'better-sqlite3';
import { EventEmitter } from 'node:events';
import { likeMatch } from './like.ts';
import { TABLES, type ColType, type TableDef } from './schema.ts';

export type Row = Record<string, unknown>;

export interface Change {
  table: string;
  type: 'INSERT' | 'UPDATE' | 'DELETE';
  record: Row | null;
  oldRecord: Row | null;
  /** The user who owns the row (resolved through the parent for child tables). */
  ownerId: string | null;
  commitTimestamp: string;
}

const SQL_TYPES: Record<ColType, string> = {
  uuid: 'TEXT',
  text: 'TEXT',
  bool: 'INTEGER',
  int: 'INTEGER',
  number: 'REAL',
  json: 'TEXT',
  timestamptz: 'TEXT',
};

export const q = (ident: string) => `"${ident.replace(/"/g, '""')}"`;

export function encodeValue(type: ColType, value: unknown): unknown {
  if (value === null || value === undefined) return null;
  switch (type) {
    case 'json':
      return JSON.stringify(value);
    case 'bool':
      return value ? 1 : 0;
    default:
      return value;
  }
}

export function decodeValue(type: ColType, value: unknown): unknown {
  if (value === null || value === undefined) return null;
  switch (type) {
    case 'json':
      return JSON.parse(String(value));
    case 'bool':
      return value === 1 || value === 1n;
    case 'int':
      return Number(value);
    default:
      return value;
  }
}

export class Store {
  readonly db: Database.Database;
  readonly changes = new EventEmitter();
  private layout = new Map<string, string>();
  private refused = new Map<string, Set<string>>();

  constructor(path: string) {
    this.db = new Database(path);
    this.db.pragma('journal_mode = WAL');
    this.db.pragma('synchronous = NORMAL');
    this.db.pragma('foreign_keys = ON');
    this.changes.setMaxListeners(0);
    this.db.function('pg_like', { deterministic: true }, likeMatch);
    this.migrate();
    for (const t of Object.values(TABLES)) this.layout.set(t.name, t.defaultLayout);
  }

  private migrate(): void {
    this.db.exec(`
      CREATE TABLE IF NOT EXISTS auth_users (
        id TEXT PRIMARY KEY, email TEXT UNIQUE NOT NULL, password_hash TEXT NOT NULL,
        user_metadata TEXT NOT NULL DEFAULT '{}', app_metadata TEXT NOT NULL DEFAULT '{}',
        created_at TEXT NOT NULL, updated_at TEXT NOT NULL, last_sign_in_at TEXT
      );
      CREATE TABLE IF NOT EXISTS auth_sessions (
        id TEXT PRIMARY KEY, user_id TEXT NOT NULL REFERENCES auth_users(id) ON DELETE CASCADE,
        created_at TEXT NOT NULL
      );
      CREATE TABLE IF NOT EXISTS auth_refresh_tokens (
        token_hash TEXT PRIMARY KEY, session_id TEXT NOT NULL REFERENCES auth_sessions(id) ON DELETE CASCADE,
        parent_hash TEXT, revoked_at INTEGER, created_at INTEGER NOT NULL
      );
    `);
    for (const t of Object.values(TABLES)) {
      const cols = Object.entries(t.columns).map(
        ([name, type]) => `${q(name)} ${SQL_TYPES[type]}${name === 'id' ? ' PRIMARY KEY' : ''}`,
      );
      this.db.exec(`CREATE TABLE IF NOT EXISTS ${q(t.name)} (${cols.join(', ')})`);
      const owner = t.owner.column;
      this.db.exec(
        `CREATE INDEX IF NOT EXISTS ${q(`${t.name}_${owner}`)} ON ${q(t.name)} (${q(owner)})`,
      );
    }
  }

  table(name: string): TableDef | undefined {
    return Object.hasOwn(TABLES, name) ? TABLES[name] : undefined;
  }

  /** Columns the API knows for a table under its current layout and refused-column switch. */
  visibleColumns(t: TableDef): string[] {
    const hidden = new Set(t.layouts[this.layout.get(t.name) ?? t.defaultLayout] ?? []);
    for (const c of this.refused.get(t.name) ?? []) hidden.add(c);
    return Object.keys(t.columns).filter((c) => !hidden.has(c));
  }

  isVisible(t: TableDef, column: string): boolean {
    return Object.hasOwn(t.columns, column) && this.visibleColumns(t).includes(column);
  }

  setLayout(table: string, layout: string): void {
    const t = this.table(table);
    if (!t) throw new Error(`unknown table ${table}`);
    if (!Object.hasOwn(t.layouts, layout)) throw new Error(`unknown layout ${layout} for ${table}`);
    this.layout.set(table, layout);
  }

  setRefused(table: string, columns: string[]): void {
    const t = this.table(table);
    if (!t) throw new Error(`unknown table ${table}`);
    this.refused.set(table, new Set(columns));
  }

  schemaState(): Record<string, { layout: string; refused: string[]; columns: string[] }> {
    const out: Record<string, { layout: string; refused: string[]; columns: string[] }> = {};
    for (const t of Object.values(TABLES)) {
      out[t.name] = {
        layout: this.layout.get(t.name) ?? t.defaultLayout,
        refused: [...(this.refused.get(t.name) ?? [])],
        columns: this.visibleColumns(t),
      };
    }
    return out;
  }

  resetSchema(): void {
    for (const t of Object.values(TABLES)) this.layout.set(t.name, t.defaultLayout);
    this.refused.clear();
  }

  decodeRow(t: TableDef, raw: Row): Row {
    const out: Row = {};
    for (const [k, v] of Object.entries(raw))
      out[k] = k in t.columns ? decodeValue(t.columns[k], v) : v;
    return out;
  }

  /** SQL condition limiting a table to one user's rows (row-level security). */
  ownerCondition(t: TableDef, alias = ''): string {
    const col = alias ? `${alias}.${q(t.owner.column)}` : q(t.owner.column);
    if (t.owner.kind === 'column') return `${col} = @__uid`;
    const parent = TABLES[t.owner.parent];
    return `${col} IN (SELECT "id" FROM ${q(parent.name)} WHERE ${q(parent.owner.column)} = @__uid)`;
  }

  ownerOf(t: TableDef, row: Row): string | null {
    if (t.owner.kind === 'column') return (row[t.owner.column] as string | null) ?? null;
    const parent = TABLES[t.owner.parent];
    const p = this.db
      .prepare(`SELECT ${q(parent.owner.column)} AS o FROM ${q(parent.name)} WHERE "id" = ?`)
      .get(row[t.owner.column]) as { o: string } | undefined;
    return p?.o ?? null;
  }

  emit(t: TableDef, type: Change['type'], record: Row | null, oldRecord: Row | null): void {
    const ownerId = this.ownerOf(t, (record ?? oldRecord)!);
    const change: Change = {
      table: t.name,
      type,
      record,
      oldRecord,
      ownerId,
      commitTimestamp: new Date().toISOString(),
    };
    this.changes.emit('change', change);
  }

  /** Full rows (all physical columns) matching ids, used for change records. */
  rowsByIds(t: TableDef, ids: string[]): Row[] {
    if (ids.length === 0) return [];
    const rows = this.db
      .prepare(`SELECT * FROM ${q(t.name)} WHERE "id" IN (${ids.map(() => '?').join(',')})`)
      .all(...ids) as Row[];
    return rows.map((r) => this.decodeRow(t, r));
  }

  /** Deletes a user's account and every row they own; change events go out for each row. */
  deleteUser(userId: string): void {
    const removed: [TableDef, Row][] = [];
    this.db.transaction(() => {
      for (const name of ['session_qna', 'history_logs', 'meetings', 'resumes', 'profiles']) {
        const t = TABLES[name];
        const where = this.ownerCondition(t);
        const rows = this.db
          .prepare(`SELECT * FROM ${q(name)} WHERE ${where}`)
          .all({ __uid: userId }) as Row[];
        for (const r of rows) removed.push([t, this.decodeRow(t, r)]);
        // owner resolution for child rows needs the parent, so emit before the parent goes
        for (const r of rows) this.emitDeleteFor(t, this.decodeRow(t, r), userId);
        this.db.prepare(`DELETE FROM ${q(name)} WHERE ${where}`).run({ __uid: userId });
      }
      this.db.prepare('DELETE FROM auth_users WHERE id = ?').run(userId);
    })();
  }

  private emitDeleteFor(t: TableDef, row: Row, ownerId: string): void {
    this.changes.emit('change', {
      table: t.name,
      type: 'DELETE',
      record: null,
      oldRecord: row,
      ownerId,
      commitTimestamp: new Date().toISOString(),
    } satisfies Change);
  }

  /** Empties every table and account (keys and settings stay). */
  reset(): void {
    this.db.transaction(() => {
      for (const name of Object.keys(TABLES)) this.db.exec(`DELETE FROM ${q(name)}`);
      this.db.exec(
        'DELETE FROM auth_refresh_tokens; DELETE FROM auth_sessions; DELETE FROM auth_users;',
      );
    })();
    this.resetSchema();
  }

  close(): void {
    this.db.close();
  }
}
