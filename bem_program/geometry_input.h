// Interactive input of the volume conductor: the interfaces with their conductivities
// and the isolated-source mark, the electrode file, the measured data (average
// referenced) and the source constraint. Fills the state of tesdak_state.h; prompts and
// answers follow tesdak_prompt.h. Units as tesdak_state.h states: surfaces in the model's
// length unit and frame, conductivities in one unit; measured data in the file's unit,
// the sample frequency in Hz.
#pragma once

namespace tesdak {

/// Asks for up to ten interfaces and their conductivities. allow_isolated: a name with a
/// leading '!' marks the isolated-source interface; magnetic: a negative conductivity
/// there means "only interface for the magnetic field". Once the list is complete, every
/// conductivity that is 0 or not finite is asked for again, with the reason.
void get_geo(int allow_isolated, int magnetic);

/// Outcomes of read_elec_file.
enum ElectrodeFileOutcome {
    kElectrodeRead = 1,
    kElectrodeGiveUp = 0,  // malformed: el released
    kElectrodeCannotOpen = -1,
    kElectrodeBadTriangle = -2,  // a triangle number outside 1..totdhk
    kElectrodeBadVertex = -3,    // a vertex number outside 1..totpnt
    kElectrodeNotFinite = -4,    // a local coordinate that is not finite: reported with its line
};

/// Reads one electrode file into el, nel and elec_vertex (elname and surfelec are the
/// caller's); never ends the process. A file given up or refused for a number that is not
/// finite is told on standard error with its line ("\n Error reading <name>: ...").
int read_elec_file(const char* name);

/// Reads the electrode file name (or asks for one when name is null or cannot be used).
void get_elec(const char* name);

/// First triangle of interface 0 with the 0-based vertex as a corner and that corner's
/// local coordinates; 0 when there is none.
int lmoutpnt(int vertex, int* triangle, float* u, float* v);

/// Asks for the measured potentials (rows = nel); null for an empty answer. Subtracts
/// the per-sample mean over the electrodes (kept in shift) and sets *frequency from the
/// tail item "sample freq" (-1 when there is none). Sets ntim. A file with a number that
/// is not finite (a value, a per-sample mean, the sample frequency) is refused with a
/// message that names it and asked for again.
float** get_measured(float* frequency);

/// The same for a measured gradiometer field (rows = nobs), without the mean removal.
float** g_get_measured(float* frequency);

/// Asks for the source constraint (0 fixed, 1 stationary, 2 moving) and sets the flags
/// and parameter counts of every source accordingly.
int get_constraint();

}  // namespace tesdak
