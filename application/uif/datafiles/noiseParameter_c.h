// The noise that a source simulation may add to its data: on or off, the signal-to-noise
// ratio, the source of random numbers, their variance and the unit letter of the data.
// Reading the options starts no program: a program source is started by startProgram(),
// when the noise is made.
#ifndef UIF_DATAFILES_NOISEPARAMETER_C_H
#define UIF_DATAFILES_NOISEPARAMETER_C_H

#include "toolbox/statistics/STA_RndNumGen_c.h"

#include <string>

class noiseParameter_c {
public:
    noiseParameter_c() : rndNums(-2, 1000, true) {}
    virtual ~noiseParameter_c() = default;

    bool generateNoise = false;
    float snr = 0.0f;
    STA_RndNumGen_c rndNums;
    float rndNumsVar = -1.0f;  // -1: not given
    char unit = '?';
    /// The program of a "program" source, not yet started; empty for the other sources.
    std::string program;

    /// Starts the program source; true when there is none. False, with rndNums failed,
    /// when it cannot be run or exits with another status than 0.
    bool startProgram() { return program.empty() || rndNums.use_program(program.c_str(), 1000); }
};

#endif
