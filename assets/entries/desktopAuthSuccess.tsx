import { mountPage } from '../../common/mountPage';

mountPage(
  <main>
    <h1>You are signed in</h1>
    <p>You can return to Quillory.</p>
  </main>,
);
