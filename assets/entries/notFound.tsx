import { mountPage } from '../../common/mountPage';

mountPage(
  <main>
    <h1>Page not found</h1>
  </main>,
);
