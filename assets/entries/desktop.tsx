// The window's own page is asked for first; the code every window shares is in the page's
// preload list and runs meanwhile.
import { windowContent } from './windowContent';
import { startPage } from './pageStart';

void windowContent.then(startPage);
