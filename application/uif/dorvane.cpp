// Entry point of the dorvane program.
#include "UIF_Main.h"

int main(int argc, char** argv) { return dorvane_main(argc, argv); }
