/**
 * The archive's sessions for the screens that list them. A screen shown first thing (the
 * address names it) can ask before the stored sign-in is restored; that load finds no user, so
 * it is asked again once the user is known.
 */
import { useEffect } from 'react';
import { pageWorkspaceStore } from '../../account/pageAccount';
import { useCurrentUser, useHistory } from '../../account/workspaceHooks';

export function useArchive() {
  const history = useHistory();
  const { user } = useCurrentUser();
  const userId = user?.id ?? null;
  useEffect(() => {
    if (userId) void pageWorkspaceStore().getState().ensureHistory();
  }, [userId]);
  return history;
}
