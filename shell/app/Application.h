#pragma once
// Process entry: starts the shell's services in order, opens the main window, runs the loop.
namespace quillory::app {

int run(int argc, char** argv);

}  // namespace quillory::app
