// The noise that a source simulation may add to its data: on or off, the signal-to-noise
// ratio, the source of random numbers, their variance and the unit letter of the data.
#ifndef UIF_DATAFILES_NOISEPARAMETER_C_H
#define UIF_DATAFILES_NOISEPARAMETER_C_H

#include "statistics/STA_RndNumGen_c.h"

class noiseParameter_c {
public:
    noiseParameter_c() : rndNums(-2, 1000, true) {}
    virtual ~noiseParameter_c() = default;

    bool generateNoise = false;
    float snr = 0.0f;
    STA_RndNumGen_c rndNums;
    float rndNumsVar = -1.0f;  // -1: not given
    char unit = '?';
};

#endif
