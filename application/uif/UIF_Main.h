// The run of dorvane: banner, usage, option loop, required-file checks, notices, one
// driver on uif2 and the exit status (0 success or usage, -1 failure, 1 for datacov
// without a parameter file).
#ifndef UIF_UIF_MAIN_H
#define UIF_UIF_MAIN_H

int dorvane_main(int argc, char** argv);

#endif
