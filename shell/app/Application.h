#pragma once
// Process entry: starts the shell's services in order, opens the main window, runs the loop;
// after a restart request, starts the executable again once everything has shut down.
namespace quillory::app {

int run(int argc, char** argv);

}  // namespace quillory::app
