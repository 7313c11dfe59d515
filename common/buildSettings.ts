/**
 * Build settings: where this build of the application finds its outside parties.
 * The values are fixed when the interface is built (see `scripts/buildSettings.ts`);
 * a development build points them at the local services.
 */
export interface BuildSettings {
  /** The product's website and API origin, for example "https://example.com". */
  productWebOrigin: string;
  /** Base origin of the product API; empty or local means the product web origin. */
  apiBase: string;
  /** Public website address used in links; empty means the product web origin. */
  publicWebUrl: string;
  /** Base URL of the hosted backend project. */
  backendUrl: string;
  /** The backend's public (anonymous) key. */
  backendPublicKey: string;
  /** Speech service host, "host[:port]"; the client picks the scheme. */
  speechHost: string;
  /** Speech model name; empty means the default model. */
  speechModel: string;
  /** Update manifest address. */
  updateEndpoint: string;
  /** Update signature public key (minisign, Base64). */
  updatePublicKey: string;
}

declare const __QUILLORY_BUILD_SETTINGS__: BuildSettings;

export const buildSettings: BuildSettings = __QUILLORY_BUILD_SETTINGS__;
