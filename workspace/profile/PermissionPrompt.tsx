/**
 * The permission dialog bound to this page's prompt: mounted once in the signed-in workspace,
 * opened by `usePermissionPrompt.getState().ask` (the go-live gate).
 */
import { useEffect, useState } from 'react';
import { loopbackHelp } from '../../audio/liveCapture';
import { platformCapabilities } from '../../overlay_windows/desktopBridge';
import { InterviewerAudioHelp } from './InterviewerAudioHelp';
import { pagePermissionAccess } from './permissionAccess';
import { usePermissionPrompt } from './permissionPrompt';
import { PermissionDialog } from './PermissionDialog';

export function PermissionPrompt() {
  const request = usePermissionPrompt((s) => s.request);
  const settle = usePermissionPrompt((s) => s.settle);
  const [loopbackOffered, setLoopbackOffered] = useState(false);
  useEffect(() => {
    if (!pagePermissionAccess.insideShell()) return;
    let current = true;
    void platformCapabilities().then((c) => current && setLoopbackOffered(c.loopbackHelper));
    return () => {
      current = false;
    };
  }, []);
  return (
    <PermissionDialog
      request={request}
      onOutcome={settle}
      access={pagePermissionAccess}
      help={loopbackOffered ? <InterviewerAudioHelp loopback={loopbackHelp} /> : null}
    />
  );
}
