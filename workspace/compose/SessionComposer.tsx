/**
 * The go-live composer: the briefing of one live session, instant or from a saved assistant,
 * and its launch. Built afresh whenever the navigation's selected assistant changes.
 */
import { ArrowLeft, Plus, Radio } from 'lucide-react';
import { useState } from 'react';
import { useDocuments, useMeetings } from '../../account/workspaceHooks';
import { keyOf } from '../../account/workspaceRecords';
import { pageWorkspaceStore } from '../../account/pageAccount';
import { useNavigation } from '../navigation';
import { AccentHeading, Pill } from '../ui/blocks';
import {
  assistantByKey,
  buildDefaultInterviewSessionName,
  EMPTY_FORM,
  formatWordCount,
  hasResume,
  instantAssistantBody,
  launchRequestOf,
} from './briefing';
import {
  BriefingExtras,
  CheckRow,
  Field,
  FormError,
  FormSection,
  GroundingFields,
} from './BriefingFields';
import { LaunchCover, LaunchErrorBanner } from './LaunchCover';
import { assistantApi, launchSession, useLaunchState } from './pageLaunch';
import { useBriefingForm } from './useBriefingForm';
import './briefing.css';

type Mode = 'instant' | 'saved';

export function SessionComposerScreen() {
  const selected = useNavigation((s) => s.selectedAssistantId);
  return <SessionComposer key={selected ?? ''} initialAssistant={selected} />;
}

function SessionComposer({ initialAssistant }: { initialAssistant: string | null }) {
  const assistants = useMeetings();
  const documents = useDocuments();
  const [mode, setMode] = useState<Mode>(initialAssistant ? 'saved' : 'instant');
  const [selectedKey, setSelectedKey] = useState<string | null>(initialAssistant);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const launching = useLaunchState((s) => s.launching);
  const selected = assistantByKey(assistants.data, selectedKey);
  const briefing = useBriefingForm({
    key: selectedKey,
    assistant: selected,
    documents: documents.data,
    blank: () => ({ ...EMPTY_FORM, company: buildDefaultInterviewSessionName() }),
  });
  const { form } = briefing;

  const sourceDone = mode === 'instant' ? form.company.trim() !== '' : selected !== undefined;
  const contextDone = form.resumeText.trim() !== '';
  const briefingAdded = form.projectContext.trim() !== '' || form.notes.trim() !== '';
  const ready = sourceDone && contextDone;
  const canLaunch = ready && !saving && !launching;

  const chooseMode = (next: Mode) => {
    if (next === mode) return;
    setMode(next);
    setError(null);
    setSelectedKey(null);
    briefing.reset(
      next === 'instant'
        ? { ...EMPTY_FORM, company: buildDefaultInterviewSessionName() }
        : EMPTY_FORM,
    );
  };

  const goLive = () => void launchSession(launchRequestOf(form));

  const saveThenGoLive = async () => {
    setSaving(true);
    setError(null);
    const saved = await assistantApi.create(instantAssistantBody(form));
    setSaving(false);
    if (!saved.ok) {
      setError(saved.error ?? 'Failed to create assistant');
      return;
    }
    pageWorkspaceStore().getState().upsertMeeting(saved.value);
    goLive();
  };

  const sourceLabel = mode === 'instant' ? 'Instant session' : 'Saved assistant';
  const sourceValue = sourceDone
    ? form.company.trim() || selected?.company || 'Ready'
    : mode === 'instant'
      ? 'Name this session'
      : 'Pick an assistant';
  const narrowStatus = ready ? 'ready' : sourceDone ? 'context required' : 'pick a source';

  const buttons = (
    <div className="bf-actions">
      <button
        type="button"
        className="ws-button ws-button-accent bf-primary"
        disabled={!canLaunch}
        onClick={goLive}
      >
        <Radio size={15} aria-hidden="true" />
        Go live
      </button>
      {mode === 'instant' && (
        <button
          type="button"
          className="ws-button bf-secondary"
          disabled={!canLaunch}
          onClick={() => void saveThenGoLive()}
        >
          {saving ? 'Saving…' : 'Save as assistant, then go live'}
        </button>
      )}
    </div>
  );

  return (
    <div className="bf-screen" data-testid="session-composer">
      <header className="bf-header">
        <button
          type="button"
          className="bf-back"
          onClick={() => {
            useNavigation.setState({ selectedAssistantId: null });
            useNavigation.getState().navigate('launch');
          }}
        >
          <ArrowLeft size={14} aria-hidden="true" />
          Launch
        </button>
        <span className="ws-eyebrow">go live</span>
        <AccentHeading before="Arm the" accent="session." />
        <p className="bf-lede">
          Load the context, then start. The assistant listens from the moment the session opens and
          stays off every shared screen.
        </p>
        <Pill tone={ready ? 'positive' : 'neutral'}>{ready ? 'ready' : 'needs setup'}</Pill>
      </header>

      <LaunchErrorBanner />

      <div className="bf-columns">
        <div className="bf-main">
          <FormError text={error} />
          <FormSection
            number="01"
            done={sourceDone}
            title="Where does this session come from?"
            description="An instant session is a one-off. A saved assistant arrives with its context already attached."
          >
            <div className="bf-options" role="radiogroup" aria-label="Session source">
              <ModeOption
                active={mode === 'instant'}
                title="Instant"
                text="Start fresh and paste context now"
                onChoose={() => chooseMode('instant')}
              />
              <ModeOption
                active={mode === 'saved'}
                title="Saved assistant"
                text={
                  assistants.data.length > 0
                    ? `${assistants.data.length} configured`
                    : 'None configured yet'
                }
                onChoose={() => chooseMode('saved')}
              />
            </div>
            {mode === 'instant' && (
              <Field
                label="Session name"
                required
                hint="Only you ever see this. It labels the round in your archive."
              >
                {(id) => (
                  <input
                    id={id}
                    className="bf-input"
                    value={form.company}
                    placeholder="Stripe — staff engineer, round 3"
                    onChange={(event) => briefing.setField('company', event.target.value)}
                  />
                )}
              </Field>
            )}
            {mode === 'saved' && assistants.data.length > 0 && (
              <>
                <Field
                  label="Choose assistant"
                  required
                  hint="Loads that assistant’s résumé, dossier, and instructions into this session."
                >
                  {(id) => (
                    <select
                      id={id}
                      className="bf-input"
                      value={selected ? selectedKey! : ''}
                      onChange={(event) => {
                        setError(null);
                        setSelectedKey(event.target.value || null);
                      }}
                    >
                      <option value="" disabled hidden>
                        Select a saved assistant
                      </option>
                      {assistants.data.map((a) => (
                        <option key={keyOf(a)} value={keyOf(a)}>
                          {a.company}
                          {hasResume(a) ? '' : ' · no résumé'}
                        </option>
                      ))}
                    </select>
                  )}
                </Field>
                <button
                  type="button"
                  className="bf-dashed"
                  onClick={() => useNavigation.getState().navigate('assistants')}
                >
                  <Plus size={14} aria-hidden="true" />
                  New assistant
                </button>
              </>
            )}
            {mode === 'saved' && assistants.data.length === 0 && (
              <div className="bf-empty-box">
                <strong>No saved assistants</strong>
                <p>
                  Build one to keep a company’s context between rounds, or switch to Instant and
                  paste it now.
                </p>
                <button
                  type="button"
                  className="ws-button"
                  onClick={() => useNavigation.getState().navigate('assistants')}
                >
                  Create assistant
                </button>
              </div>
            )}
          </FormSection>

          <FormSection
            number="02"
            done={contextDone}
            title="What should it treat as fact?"
            description="Everything here is quotable mid-answer. Without it the assistant generalises and you will hear it."
          >
            <GroundingFields
              form={form}
              documents={documents.data}
              documentsLoading={documents.isLoading}
              label="Résumé or meeting notes"
              hint="Editing this text unlinks the saved document, so the original is never overwritten."
              placeholder="Paste your résumé, the job description, or any notes the assistant should treat as fact."
              onLink={briefing.linkDocument}
              onText={briefing.setGroundingText}
            />
          </FormSection>

          <FormSection
            number="03"
            done={briefingAdded}
            optional
            title="Anything it should know going in?"
            description="Optional. This is where a good session becomes a convincing one."
          >
            <BriefingExtras
              form={form}
              dossierHint="Give each project its own heading so the assistant never merges two companies into one story."
              onChange={briefing.setField}
            />
          </FormSection>
        </div>

        <aside className="bf-side" aria-label="pre-flight">
          <span className="ws-eyebrow">pre-flight</span>
          <ul className="bf-checks">
            <CheckRow label={sourceLabel} value={sourceValue} done={sourceDone} />
            <CheckRow
              label="Grounding context"
              value={
                contextDone
                  ? `${formatWordCount(form.resumeText)} words loaded`
                  : 'Nothing attached'
              }
              done={contextDone}
            />
            <CheckRow
              label="Briefing"
              value={briefingAdded ? 'Custom briefing added' : 'Using defaults'}
              done={briefingAdded}
            />
          </ul>
          {buttons}
        </aside>
      </div>

      <div className="bf-bottom-bar">
        <span className="bf-bottom-status">{narrowStatus}</span>
        {buttons}
      </div>

      <LaunchCover />
    </div>
  );
}

function ModeOption({
  active,
  title,
  text,
  onChoose,
}: {
  active: boolean;
  title: string;
  text: string;
  onChoose(): void;
}) {
  return (
    <button
      type="button"
      role="radio"
      aria-checked={active}
      className={active ? 'bf-option bf-option-active' : 'bf-option'}
      onClick={onChoose}
    >
      <strong>{title}</strong>
      <span>{text}</span>
    </button>
  );
}
