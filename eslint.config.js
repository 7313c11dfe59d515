import js from '@eslint/js';
import globals from 'globals';
import reactHooks from 'eslint-plugin-react-hooks';
import tseslint from 'typescript-eslint';

const bridgeMessage =
  'Only overlay_windows/shellTransport.ts touches the bridge; call the operations of overlay_windows/desktopBridge.ts instead.';

export default tseslint.config(
  { ignores: ['node_modules', 'build', 'dist', 'services', 'assets/public'] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ['**/*.{ts,tsx}'],
    plugins: { 'react-hooks': reactHooks },
    rules: {
      ...reactHooks.configs.recommended.rules,
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_' }],
      'no-restricted-syntax': [
        'error',
        {
          selector: "MemberExpression[property.name='__QUILLORY_BRIDGE__']",
          message: bridgeMessage,
        },
        { selector: "Literal[value='__QUILLORY_BRIDGE__']", message: bridgeMessage },
      ],
    },
  },
  {
    // The page's end of the bridge, injected by the shell as a plain script.
    files: ['shell/bridge/bridge.js'],
    languageOptions: {
      sourceType: 'script',
      globals: { ...globals.browser, qt: 'readonly', QWebChannel: 'readonly' },
    },
  },
  {
    // The transport itself, and end-to-end tests that drive the real shell from outside.
    files: ['overlay_windows/shellTransport.ts', 'tests/e2e/**'],
    rules: { 'no-restricted-syntax': 'off' },
  },
);
