#include "app/Application.h"

int main(int argc, char** argv) { return quillory::app::run(argc, argv); }
