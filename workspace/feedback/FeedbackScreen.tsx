/**
 * The feedback form: what kind of feedback, the message, and a send button. What the user wrote
 * stays in the form until it has been sent.
 */
import { Loader2, Send } from 'lucide-react';
import { useState } from 'react';
import { apiFetch } from '../../answers/apiClient';
import { useUpdates } from '../releases/pageUpdates';
import { FilterPills } from '../ui/blocks';
import { notifyError, notifySuccess } from '../ui/notify';
import {
  FEEDBACK_MAX_CHARS,
  feedbackLength,
  sendFeedback,
  type FeedbackKind,
} from './sendFeedback';
import '../releases/releases.css';
import './feedback.css';

const KINDS: { value: FeedbackKind; label: string }[] = [
  { value: 'bug', label: 'Something broke' },
  { value: 'idea', label: 'An idea' },
  { value: 'other', label: 'Something else' },
];

export function FeedbackScreen() {
  const appVersion = useUpdates((s) => s.installedVersion);
  const [kind, setKind] = useState<FeedbackKind>('bug');
  const [message, setMessage] = useState('');
  const [sending, setSending] = useState(false);
  const [error, setError] = useState('');
  const length = feedbackLength(message);
  const tooLong = length > FEEDBACK_MAX_CHARS;

  async function submit() {
    setSending(true);
    setError('');
    const outcome = await sendFeedback(apiFetch, { kind, message, appVersion });
    setSending(false);
    if (outcome.ok) {
      setMessage('');
      notifySuccess('Thanks — your feedback was sent');
    } else {
      setError(outcome.error);
      notifyError(outcome.error);
    }
  }

  return (
    <section className="ws-narrow-screen">
      <header className="ws-narrow-header">
        <h1>Feedback</h1>
        <p>Tell us what works, what doesn't, and what you wish Quillory did. We read every note.</p>
      </header>
      <form
        className="fb-form"
        onSubmit={(event) => {
          event.preventDefault();
          if (!sending) void submit();
        }}
      >
        <FilterPills<FeedbackKind>
          label="Kind of feedback"
          options={KINDS}
          active={kind}
          onChange={setKind}
        />
        <label className="fb-label" htmlFor="fb-message">
          Your feedback
        </label>
        <textarea
          id="fb-message"
          className="fb-message"
          rows={8}
          value={message}
          disabled={sending}
          placeholder="What happened, or what would help?"
          onChange={(event) => setMessage(event.target.value)}
        />
        <div className="fb-footer">
          <span className={tooLong ? 'fb-count fb-count-over' : 'fb-count'}>
            {length} / {FEEDBACK_MAX_CHARS}
          </span>
          <button
            type="submit"
            className="ws-button ws-button-accent"
            disabled={sending || length === 0 || tooLong}
          >
            {sending ? (
              <Loader2 size={14} className="ws-spin" aria-hidden="true" />
            ) : (
              <Send size={14} aria-hidden="true" />
            )}
            {sending ? 'Sending…' : 'Send feedback'}
          </button>
        </div>
        {error && (
          <p className="fb-error" role="alert">
            {error}
          </p>
        )}
      </form>
    </section>
  );
}
