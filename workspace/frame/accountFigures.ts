/** How the account menu names the signed-in user. */

/**
 * Two letters for the avatar: from the name, else the e-mail; the first letters of the first
 * two words, else the first two characters; "?" when there is nothing.
 */
export function accountInitials(name: string | undefined, email: string | undefined): string {
  const source = (name?.trim() || email?.trim() || '').trim();
  const words = source.split(/\s+/).filter(Boolean);
  if (words.length >= 2) {
    return words
      .slice(0, 2)
      .map((word) => Array.from(word)[0])
      .join('')
      .toUpperCase();
  }
  const letters = Array.from(source).slice(0, 2).join('');
  return (letters || '?').toUpperCase();
}

/** The name shown for the account: the name, else the e-mail, else "Account". */
export function accountLabel(name: string | undefined, email: string | undefined): string {
  return name?.trim() || email?.trim() || 'Account';
}
