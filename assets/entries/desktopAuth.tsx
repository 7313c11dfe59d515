import { mountPage } from '../../common/mountPage';

mountPage(
  <main>
    <h1>Signing in to Quillory…</h1>
  </main>,
);
