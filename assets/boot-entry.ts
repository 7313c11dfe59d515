// The classic script every page loads first (see pageBoot.ts).
import { runPageBoot } from '../overlay_windows/pageBoot';

runPageBoot(window);
