#pragma once
// Ends the application through its normal quit path when the system asks it to stop (SIGTERM at
// logout or shutdown, SIGINT from a terminal, SIGHUP when the terminal goes away). A normal quit
// lets the web engine write out the pages' storage, so a live session's last transcript lines
// and a fresh sign-in survive; the default action of these signals would drop them.
class QObject;

namespace quillory::process {

/// Installs the handlers once; from then on such a signal calls QCoreApplication::quit() on the
/// event loop's thread. Only async-signal-safe work happens in the handler itself.
void quitOnTerminationSignals(QObject* parent);

}  // namespace quillory::process
