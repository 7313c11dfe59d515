/**
 * The slice of the hosted backend's authentication client that the product API client needs.
 * Clients that need it take it as a dependency; tests supply their own implementation.
 */

/** A signed-in session as the backend reports it. */
export interface AuthSession {
  access_token?: string | null;
  /** Expiry in whole seconds since the epoch, when the backend states one. */
  expires_at?: number | null;
}

export interface AuthUser {
  id: string;
}

export interface AuthClient {
  /** The current session, or null when nobody is signed in. */
  getSession(): Promise<AuthSession | null>;
  /** Refreshes the session; null (or a failure) when that is not possible. */
  refreshSession(): Promise<AuthSession | null>;
  /** The user the backend confirms as signed in, or null. */
  getUser(): Promise<AuthUser | null>;
  signOut(): Promise<void>;
}

/** Stands in until the real client is plugged in: nobody is signed in. */
export const signedOutAuthClient: AuthClient = {
  getSession: async () => null,
  refreshSession: async () => null,
  getUser: async () => null,
  signOut: async () => {},
};

/**
 * This page's authentication client. The hosted backend's client is not part of the interface
 * yet, so nobody is signed in; it takes this place when it is.
 */
export const appAuthClient: AuthClient = signedOutAuthClient;
