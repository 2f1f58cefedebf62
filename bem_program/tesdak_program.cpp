// The BEM console program.
#include "bem_program/tesdak_driver.h"

int main(int argc, char** argv) { return tesdak::tesdak_main(argc, argv); }
