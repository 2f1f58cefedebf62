// The fixed texts that dorvane writes to standard output: the banner of every run, the
// usage text of a short command line, and the examples that follow it on request.
#ifndef UIF_UIF_BANNER_H
#define UIF_UIF_BANNER_H

void printBanner();
void printUsage();
void printExamples();

#endif
