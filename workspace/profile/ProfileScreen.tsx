/**
 * The settings screen: identity, appearance, microphone, the speaking test, account details,
 * account deletion and logging out.
 */
import {
  AlertTriangle,
  Check,
  CheckCircle2,
  Loader2,
  LogOut,
  Moon,
  Sun,
  Trash2,
} from 'lucide-react';
import { useEffect, useState, type FormEvent, type ReactNode } from 'react';
import { pageBackend } from '../../account/authClient';
import { pageWorkspaceStore, signOutOfPage } from '../../account/pageAccount';
import { useCurrentUser } from '../../account/workspaceHooks';
import { apiFetch } from '../../answers/apiClient';
import { micPermissions } from '../../audio/liveCapture';
import { useThemeStore } from '../../settings/themeStore';
import { monogramLetters, Pill, type Tone } from '../ui/blocks';
import { DeepgramLiveTest } from './DeepgramLiveTest';
import {
  canDelete,
  deleteAccount,
  enableMicrophone,
  openMicSettings,
  PROFILE_SAVED,
  readMicCard,
  saveProfile,
  type MicCard,
  type Outcome,
} from './profileActions';
import './profile.css';

/** Shown when neither the field nor the account has a name. */
const PLACEHOLDER_INITIALS = 'ME';

export function profileInitials(nameField: string, userName: string): string {
  const letters = monogramLetters(nameField.trim() || userName);
  return letters === '—' ? PLACEHOLDER_INITIALS : letters;
}

const MIC_PILLS: Record<MicCard['state'], { label: string; tone: Tone }> = {
  granted: { label: 'Enabled', tone: 'positive' },
  denied: { label: 'Blocked', tone: 'danger' },
  checking: { label: 'Checking', tone: 'neutral' },
  idle: { label: 'Not set', tone: 'warning' },
};

function Card({
  title,
  subtitle,
  aside,
  className = '',
  children,
}: {
  title: string;
  subtitle?: ReactNode;
  aside?: ReactNode;
  className?: string;
  children: ReactNode;
}) {
  return (
    <section className={`profile-card ${className}`}>
      <header className="profile-card-header">
        <div>
          <h2 className="profile-card-title">{title}</h2>
          {subtitle && <p className="profile-card-subtitle">{subtitle}</p>}
        </div>
        {aside}
      </header>
      {children}
    </section>
  );
}

export function ProfileScreen() {
  const { user } = useCurrentUser();
  const resolved = useThemeStore((s) => s.resolved);
  const setTheme = useThemeStore((s) => s.setTheme);

  // The fields show the signed-in user's values until the user edits them (null: untouched), so
  // a user record arriving or refreshing later never overwrites what was typed.
  const [nameEdit, setName] = useState<string | null>(null);
  const [bioEdit, setBio] = useState<string | null>(null);
  const name = nameEdit ?? user?.name ?? '';
  const bio = bioEdit ?? user?.bio ?? '';
  const [confirmation, setConfirmation] = useState('');
  const [saving, setSaving] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [success, setSuccess] = useState<string | null>(null);
  const [mic, setMic] = useState<MicCard>({ state: 'idle', message: null });

  useEffect(() => {
    let current = true;
    void readMicCard(micPermissions).then((card) => current && setMic(card));
    return () => {
      current = false;
    };
  }, []);

  const report = (outcome: Outcome, done: string | null) => {
    if (outcome.ok) setSuccess(done);
    else setError(outcome.error);
  };

  const save = async (event: FormEvent) => {
    event.preventDefault();
    if (!user || saving) return;
    setSaving(true);
    setError(null);
    setSuccess(null);
    try {
      const store = pageWorkspaceStore();
      const outcome = await saveProfile(
        {
          client: pageBackend(),
          ensureCurrentUser: (force) => store.getState().ensureCurrentUser(force),
        },
        user.id,
        { name, bio },
      );
      report(outcome, PROFILE_SAVED);
    } finally {
      setSaving(false);
    }
  };

  const remove = async () => {
    if (!canDelete(confirmation, deleting)) return;
    setDeleting(true);
    setError(null);
    setSuccess(null);
    try {
      report(await deleteAccount({ apiFetch, signOut: signOutOfPage }), null);
    } finally {
      setDeleting(false);
    }
  };

  const runMic = async (during: MicCard, step: () => Promise<MicCard>) => {
    setMic(during);
    setMic(await step());
  };

  const email = user?.email || null;
  const pill = MIC_PILLS[mic.state];

  return (
    <div className="profile-screen" data-testid="profile-screen">
      <header className="profile-header">
        <span className="ws-eyebrow">Account</span>
        <h1 className="profile-title">Profile &amp; preferences</h1>
        <p className="profile-subtitle">
          Your identity, microphone, live transcription check, and account controls.
        </p>
      </header>

      {error && (
        <p className="profile-banner profile-banner-error" role="alert" data-testid="profile-error">
          <AlertTriangle size={16} aria-hidden="true" />
          {error}
        </p>
      )}
      {success && (
        <p className="profile-banner profile-banner-success" data-testid="profile-success">
          <CheckCircle2 size={16} aria-hidden="true" />
          {success}
        </p>
      )}

      <div className="profile-columns">
        <div className="profile-column">
          <Card
            title="Identity"
            subtitle={email ?? 'Signed in'}
            aside={
              <span className="profile-initials" aria-hidden="true">
                {profileInitials(name, user?.name ?? '')}
              </span>
            }
          >
            <form className="profile-form" onSubmit={(event) => void save(event)}>
              <label className="profile-field">
                <span>Full name</span>
                <input
                  value={name}
                  placeholder="Your name"
                  onChange={(event) => setName(event.target.value)}
                />
              </label>
              <label className="profile-field">
                <span>Bio</span>
                <textarea
                  className="profile-bio"
                  value={bio}
                  placeholder="One or two lines the assistant can lean on."
                  onChange={(event) => setBio(event.target.value)}
                />
              </label>
              <footer className="profile-form-footer">
                <span className="profile-note">
                  Saved to your account, not to any single session.
                </span>
                <button
                  type="submit"
                  className="ws-button ws-button-accent"
                  disabled={saving || !user}
                >
                  {saving && <Loader2 className="ws-spin" size={14} aria-hidden="true" />}
                  {saving ? 'Saving…' : 'Save'}
                </button>
              </footer>
            </form>
          </Card>
          <Card
            title="Appearance"
            subtitle={resolved === 'dark' ? 'Currently dark' : 'Currently light'}
          >
            <div className="profile-actions">
              <button
                type="button"
                className="ws-button"
                onClick={() => setTheme(resolved === 'dark' ? 'light' : 'dark')}
              >
                {resolved === 'dark' ? (
                  <>
                    <Sun size={14} aria-hidden="true" />
                    Switch to light
                  </>
                ) : (
                  <>
                    <Moon size={14} aria-hidden="true" />
                    Switch to dark
                  </>
                )}
              </button>
            </div>
          </Card>
        </div>
        <div className="profile-column">
          <Card
            title="Microphone"
            subtitle="Required before the overlay can hear the room"
            aside={<Pill tone={pill.tone}>{pill.label}</Pill>}
          >
            <div className="profile-actions">
              <button
                type="button"
                className="ws-button ws-button-accent"
                disabled={mic.state === 'checking'}
                onClick={() =>
                  void runMic(
                    { state: 'checking', message: 'Requesting microphone permission...' },
                    () => enableMicrophone(micPermissions),
                  )
                }
              >
                {mic.state === 'granted' ? (
                  <>
                    <Check size={14} aria-hidden="true" />
                    Microphone enabled
                  </>
                ) : mic.state === 'checking' ? (
                  'Opening…'
                ) : (
                  'Enable microphone'
                )}
              </button>
              {mic.state === 'denied' && (
                <button
                  type="button"
                  className="ws-button"
                  onClick={() =>
                    void runMic({ state: mic.state, message: 'Opening system settings...' }, () =>
                      openMicSettings(micPermissions),
                    )
                  }
                >
                  Open system settings
                </button>
              )}
            </div>
            {mic.message && (
              <p
                className={
                  mic.state === 'denied' ? 'profile-line profile-danger-text' : 'profile-line'
                }
                data-testid="mic-message"
              >
                {mic.message}
              </p>
            )}
          </Card>
          <Card title="Account details">
            <dl className="profile-details">
              <dt>Email</dt>
              <dd>{email ?? 'Not available'}</dd>
              <dt>User ID</dt>
              <dd className="profile-user-id">
                {user?.username?.toUpperCase() || 'Not available'}
              </dd>
            </dl>
          </Card>
        </div>
      </div>

      <Card
        title="Deepgram live test"
        subtitle="Speak a few words here to confirm mic capture and transcription before going live"
      >
        <DeepgramLiveTest />
      </Card>

      <Card
        title="Delete account"
        subtitle="Removes your profile, assistants, documents, and every session transcript"
        className="profile-danger-card"
      >
        <label className="profile-field">
          <span>Type DELETE to confirm</span>
          <input
            value={confirmation}
            placeholder="DELETE"
            onChange={(event) => setConfirmation(event.target.value)}
          />
        </label>
        <div className="profile-actions">
          <button
            type="button"
            className="ws-button ws-button-danger"
            disabled={!canDelete(confirmation, deleting)}
            onClick={() => void remove()}
          >
            <Trash2 size={14} aria-hidden="true" />
            {deleting ? 'Deleting…' : 'Delete account'}
          </button>
          <button type="button" className="ws-button" onClick={() => void signOutOfPage()}>
            <LogOut size={14} aria-hidden="true" />
            Log out
          </button>
        </div>
      </Card>
    </div>
  );
}
