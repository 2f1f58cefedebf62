// The source position file with its constraint lines, the numbering of the linear and
// nonlinear parameters, the initial orientations of stationary-orientation sources, the
// narrowing of the transfer matrix to the linear parameters and the canonical angles.
// Positions are in the model's length unit and frame, angles in radians.
#pragma once

#include "bem_program/tesdak_state.h"

namespace tesdak {

// Bits of source_rec::flags.
constexpr int32_t kPositionKind = 3;             // 0 fixed, 1 stationary, 2 moving
constexpr int32_t kOrientationStationary = 1 << 2;
constexpr int32_t kPositionMirror = 1 << 3;
constexpr int32_t kOrientationMirror = 1 << 4;

/// Reads the file: 1, *count and *sources (a new zeroed array) filled, *kind the
/// problem (-1 when no constraint line was read to its end, else 0, 1 or 2); 0 after
/// a message when the file cannot be used (nothing handed over; a position that is not
/// finite is named by its line). Inconsistent mirror pairs end the process.
int init_dip(const char* name, int32_t* count, source_rec** sources, int32_t* kind);

/// init_dip without ending the process: an inconsistent mirror pair returns 0 with
/// *fatal set to the message (null otherwise).
int read_dip(const char* name, int32_t* count, source_rec** sources, int32_t* kind, const char** fatal);

/// lin_index, pos_index and ang_index of every source; nlpar and nnpar.
void get_nn_nl();

/// theta and alfa of every stationary-orientation source from the linear solution d
/// (rows 3i+1..3i+3 per source, columns 1..samples); 1 when there is such a source.
int init_ori(int count, int samples, source_rec* sources, float** solution);

/// Narrows trans (electrodes x 3*count) in place to the nlpar linear-parameter columns.
void reduce_trans(int count, int electrodes, source_rec* sources, float** transfer);

/// theta into 0..pi and alfa into -pi..pi, the direction unchanged.
void correct_alfa_theta(float* theta, float* alfa);

}  // namespace tesdak
