// The highlighter must never scan and rewrite the page by itself: it only tokenizes code that the
// renderer hands it. This flag is read when the highlighter loads, so this module is imported
// before it.
const scope = globalThis as { Prism?: { manual?: boolean; disableWorkerMessageHandler?: boolean } };
scope.Prism = { ...scope.Prism, manual: true, disableWorkerMessageHandler: true };
