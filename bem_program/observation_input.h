// The gradiometers of the magnetic field: a gradiometer description (coil points and
// their directions in the gradiometer's own frame) placed, rotated or not, at the
// points of an observation file, or an observation file that gives every coil point
// in model coordinates. Fills obs, nobs, ngrad, gradname and obsname (tesdak_state.h).
// Points are in the model's length unit; directions keep the length they are written with.
#pragma once

#include "bem_program/tesdak_state.h"

namespace tesdak {

constexpr int kMaxGradiometerPoints = 21;

/// A gradiometer in its own frame (z is its axis): count coil points and directions.
struct gradiometer {
    int32_t count;
    float points[3 * kMaxGradiometerPoints];
    float dirs[3 * kMaxGradiometerPoints];
};

/// Outcomes of the two file readers.
enum ObservationOutcome {
    kObservationRead = 1,
    kObservationCannotOpen = -1,
    kObservationReadingError = -2,  // reported, and the question is asked again
    kObservationTooLarge = -3,      // a gradiometer of more than 21 points
    kObservationFatal = -4,         // *fatal holds the text for the fatal-error routine
};

/// Reads a gradiometer description; never ends the process.
int read_gradiometer_file(const char* name, gradiometer* g);

/// Reads an observation file and builds its records (a new array of *count records of
/// *points coil points each). With a gradiometer, each line places it at a position,
/// turned to an axis when the lines carry one; without, the coil points and directions
/// are read point by point. Never ends the process: fatal problems return
/// kObservationFatal with their text in *fatal.
int read_observation_file(const char* name, const gradiometer* g, obs_rec** records, int32_t* count,
                          int32_t* points, const char** fatal);

/// Releases count records and their arrays (null allowed).
void free_obs(obs_rec* records, int count);

/// The rotation (row-major 3 x 3) that turns the z axis into the unit vector axis.
void gradiometer_rotation(const float* axis, double* rotation);

/// Asks for the gradiometer description and the observation points and fills the
/// observation state. End of input ends the process with status 1; an empty answer for
/// the observation points with status 0.
void get_obs();

}  // namespace tesdak
