/*
 * Maps each procedure number to what a run of it needs, and runs it. A row joins the required file
 * options, the notices, the record texts and a captureless lambda that calls one uif2 driver. The
 * lambdas, the presence test and the notices read the process-wide option variables at the moment
 * they are called, so the command line must be decoded first. A caller fetches a row, tests its
 * required options, prints its notices and then hands the row to the driver call, which turns a
 * driver's refusal and the exceptions caught here into the same false.
 */
#include "application/uif/UIF_ProcedureTable.h"

#include "toolbox/utilities/Error.h"
#include "application/uif/datafiles/UIF2_c.h"
#include "application/uif/UIF_OptionVariables.h"

#include <cstdio>
#include <new>
#include <system_error>
#include <string>

namespace {

// A file option that was not given is handed to a driver as the empty text.
std::string text(const char* name) { return name ? std::string(name) : std::string(); }

// This accessor and the ones below build a fresh std::string from the option variable on each
// call, so a row picks up the names as they stand when its driver runs, not when the table was
// built. They all return the same type, so the compiler cannot tell two swapped file names apart
// in a driver call. Check the argument order against the driver when adding a row: the linear
// estimation rows with a lead field pass the sensor type before LF(), the beamformer one passes it
// after.
std::string Ref() { return text(ReferenceDataFileName); }
std::string SS() { return text(SearchSpaceGridFileName); }
// Most rows that work from a stored lead field leave the head grid out; conductivityfitting passes
// and requires both.
std::string Head() { return text(HeadGridFileName); }
// The datacov row passes this name without listing F::s, so the table alone does not rule out an
// empty text there.
std::string Sens() { return text(SensorFileName); }
// Only the two sam rows and datacov list F::p. The other rows pass this text too without requiring
// the option, so their drivers can receive it empty.
std::string Par() { return text(ParameterFileName); }
std::string Res() { return text(ResultFileName); }
// In the first four rows this name takes the place after Par() where the estimation and scan rows
// pass Res(), which is why those four require F::l and not F::o. In the rows with a stored lead
// field it comes in addition to Res().
std::string LF() { return text(LeadFieldMatrixFileName); }
// Used by the leadfieldmatrix_hlib row alone, which tests F::t before its other files.
std::string TM() { return text(TransferMatrixFileName); }
// Used by sourcesimulation alone. FileOptionId has no entry for the sources file, so it cannot be
// listed as required; a run without it gets the N::sources notice and an empty text.
std::string Src() { return text(SourcesFileName); }
// Used by the two sam rows. The mask has neither a FileOptionId nor a notice, so leaving it out
// passes through this table without a message and the driver gets the empty text.
std::string Mask() { return text(MaskFileName); }

using F = FileOptionId;
using N = NoticeId;

// Both origins of the four lead-field rows, so their records do not show which of the four ran.
const char* const leadfield = "uif3_leadfieldmatrix";
// Description for the lead-field rows, FEtransfermatrix and sourcesimulation.
const char* const failed = "procedure failed";
// Description for the remaining rows, the two BEM matrix procedures and datacov included, although
// those estimate no sources.
const char* const inverseFailed = "inverse procedure failed";

// Origins are the literals that existing parameter files carry, misspellings included.
const ProcedureRow rows[numberOfProcedures] = {
    {{F::g, F::h, F::s, F::l}, {N::forward, N::sensor}, leadfield, leadfield, failed,
     [] { return uif2.uif2_leadfieldmatrix_oncortex(SS(), Head(), Sens(), inSensorType, Par(), LF(), inForwardType); }},
    {{F::g, F::h, F::s, F::l}, {N::forward, N::sensor}, leadfield, leadfield, failed,
     [] { return uif2.uif2_leadfieldmatrix_onbrainsurface(SS(), Head(), Sens(), inSensorType, Par(), LF(), inForwardType); }},
    {{F::g, F::h, F::s, F::l}, {N::forward, N::sensor}, leadfield, leadfield, failed,
     [] { return uif2.uif2_leadfieldmatrix_inbrainvolume(SS(), Head(), Sens(), inSensorType, Par(), LF(), inForwardType); }},
    // The forward notice names the type the driver receives (BEM when none was given).
    {{F::t, F::g, F::h, F::s, F::l}, {N::forward, N::sensor}, leadfield, leadfield, failed,
     [] { return uif2.uif2_leadfieldmatrix_hlib(TM(), SS(), Head(), Sens(), inSensorType, Par(), LF(), inForwardType); }},
    {{F::r, F::g, F::h, F::s, F::o}, {N::forward, N::linearInverse, N::inverter, N::sensor},
     "uif3_linearestimationoncortex", "uif3_linearestimationoncortex", inverseFailed,
     [] { return uif2.uif2_linear_estimation_oncortex(Ref(), SS(), Head(), Sens(), inSensorType, Par(), Res(), inForwardType, inInverseType, inInverterType); }},
    {{F::r, F::g, F::h, F::s, F::o}, {N::forward, N::linearInverse, N::inverter, N::sensor},
     "uif3_linearestimationonbrainsurface", "uif3_linearestimationonbrainsurface", inverseFailed,
     [] { return uif2.uif2_linear_estimation_onbrainsurface(Ref(), SS(), Head(), Sens(), inSensorType, Par(), Res(), inForwardType, inInverseType, inInverterType); }},
    {{F::r, F::g, F::h, F::s, F::o}, {N::forward, N::linearInverse, N::inverter, N::sensor},
     "uif3_linearestimationinbrainvolume", "uif3_linearestimationinbrainvolume", inverseFailed,
     [] { return uif2.uif2_linear_estimation_inbrainvolume(Ref(), SS(), Head(), Sens(), inSensorType, Par(), Res(), inForwardType, inInverseType, inInverterType); }},
    {{F::r, F::g, F::l, F::o}, {N::forward, N::linearInverse, N::inverter, N::sensor},
     "uif3_linearestimationoncortex_with_leadfield", "uif3_linearestimationoncortex_with_leadfield", inverseFailed,
     [] { return uif2.uif2_linear_estimation_oncortex_with_leadfield(Ref(), SS(), inSensorType, LF(), Par(), Res(), inForwardType, inInverseType, inInverterType); }},
    {{F::r, F::g, F::l, F::o}, {N::forward, N::linearInverse, N::inverter, N::sensor},
     "uif3_linearestimationonbrainsurface_with_leadfield", "uif3_linearestimationonbrainsurface_with_leadfield", inverseFailed,
     [] { return uif2.uif2_linear_estimation_onbrainsurface_with_leadfield(Ref(), SS(), inSensorType, LF(), Par(), Res(), inForwardType, inInverseType, inInverterType); }},
    {{F::r, F::g, F::l, F::o}, {N::forward, N::linearInverse, N::inverter, N::sensor},
     "uif3_linearestimationinbrainvolume_with_leadfield", "uif3_linearestimationinbrainvolume_with_leadfield", inverseFailed,
     [] { return uif2.uif2_linear_estimation_inbrainvolume_with_leadfield(Ref(), SS(), inSensorType, LF(), Par(), Res(), inForwardType, inInverseType, inInverterType); }},
    {{F::r, F::g, F::h, F::s, F::o}, {N::forwardDeafult, N::searchVolumeDeafult},
     "uif3_STR_oncortex", "uif3_STR_oncortex", inverseFailed,
     [] { return uif2.uif2_STR_oncortex(Ref(), SS(), Head(), Sens(), inSensorType, Par(), Res(), inForwardType); }},
    {{F::r, F::g, F::h, F::s, F::o}, {N::forwardDeafult, N::searchVolumeDeafult},
     "uif3_STR_onbrainsurface", "uif3_STR_onbrainsurface", inverseFailed,
     [] { return uif2.uif2_STR_onbrainsurface(Ref(), SS(), Head(), Sens(), inSensorType, Par(), Res(), inForwardType); }},
    {{F::r, F::g, F::h, F::s, F::o}, {N::forwardDeafult, N::searchVolumeDeafult},
     "uif3_STR_oninbrainvolume", "uif3_STR_inbrainvolume", inverseFailed,
     [] { return uif2.uif2_STR_inbrainvolume(Ref(), SS(), Head(), Sens(), inSensorType, Par(), Res(), inForwardType); }},
    {{F::r, F::g, F::l, F::o}, {N::forwardDeafult, N::searchVolumeDeafult},
     "uif3_STR_ononcortex_with_leadfield", "uif3_STR_noncortex_with_leadfield", inverseFailed,
     [] { return uif2.uif2_STR_oncortex_with_leadfield(Ref(), SS(), inSensorType, LF(), Par(), Res(), inForwardType); }},
    {{F::r, F::g, F::l, F::o}, {N::forwardDeafult, N::searchVolumeDeafult},
     "uif3_STR_onbrainsurface_with_leadfield", "uif3_STR_onbrainsurface_with_leadfield", inverseFailed,
     [] { return uif2.uif2_STR_onbrainsurface_with_leadfield(Ref(), SS(), inSensorType, LF(), Par(), Res(), inForwardType); }},
    {{F::r, F::g, F::l, F::o}, {N::forwardDeafult, N::searchVolumeDeafult},
     "uif3_STR_inbrainvolume_with_leadfield", "uif3_STR_inbrainvolume_with_leadfield", inverseFailed,
     [] { return uif2.uif2_STR_inbrainvolume_with_leadfield(Ref(), SS(), inSensorType, LF(), Par(), Res(), inForwardType); }},
    {{F::r, F::g, F::l, F::h, F::s, F::o}, {N::forwardDeafult},
     "uif3_conductivityfitting", "uif3_conductivityfitting", inverseFailed,
     [] { return uif2.uif2_conductivityfitting(Ref(), SS(), Head(), Sens(), inSensorType, LF(), Par(), Res(), nDip, inForwardType, inInverterType); }},
    {{F::r, F::g, F::h, F::s, F::o}, {N::forwardDeafult},
     "uif3_simulatedannealing", "uif3_simulatedannealing", inverseFailed,
     [] { return uif2.uif2_simulatedannealing(Ref(), SS(), Head(), Sens(), inSensorType, Par(), Res(), nDip, inForwardType, inInverterType); }},
    {{F::r, F::g, F::h, F::s, F::o}, {N::forward, N::sensor},
     "uif3_goalfunctionscan_oncortex", "uif3_goalfunctionscan_oncortex", inverseFailed,
     [] { return uif2.uif2_goalfunctionscan_oncortex(Ref(), SS(), Head(), Sens(), inSensorType, Par(), Res(), inForwardType); }},
    {{F::r, F::g, F::h, F::s, F::o}, {N::forward, N::sensor},
     "uif3_goalfunctionscan_onbrainsurface", "uif3_goalfunctionscan_onbrainsurface", inverseFailed,
     [] { return uif2.uif2_goalfunctionscan_onbrainsurface(Ref(), SS(), Head(), Sens(), inSensorType, Par(), Res(), inForwardType); }},
    {{F::r, F::g, F::h, F::s, F::o}, {N::forward, N::sensor},
     "uif3_goalfunctionscan_inbrainvolume", "uif3_goalfunctionscan_inbrainvolume", inverseFailed,
     [] { return uif2.uif2_goalfunctionscan_inbrainvolume(Ref(), SS(), Head(), Sens(), inSensorType, Par(), Res(), inForwardType); }},
    {{F::r, F::g, F::h, F::s, F::o}, {N::forward, N::sensor}, "uif3_MUSIC_oncortex", "uif3_MUSIC_oncortex", inverseFailed,
     [] { return uif2.uif2_MUSIC_oncortex(Ref(), SS(), Head(), Sens(), inSensorType, Par(), Res(), inForwardType); }},
    {{F::r, F::g, F::h, F::s, F::o}, {N::forward, N::sensor}, "uif3_MUSIC_onbrainsurface", "uif3_MUSIC_onbrainsurface", inverseFailed,
     [] { return uif2.uif2_MUSIC_onbrainsurface(Ref(), SS(), Head(), Sens(), inSensorType, Par(), Res(), inForwardType); }},
    {{F::r, F::g, F::h, F::s, F::o}, {N::forward, N::sensor}, "uif3_MUSIC_inbrainvolume", "uif3_MUSIC_inbrainvolume", inverseFailed,
     [] { return uif2.uif2_MUSIC_inbrainvolume(Ref(), SS(), Head(), Sens(), inSensorType, Par(), Res(), inForwardType); }},
    {{F::r, F::h, F::s, F::o},
     {N::forward, N::optimizer, N::criteria, N::inverter, N::searchVolume, N::initialGuess, N::sensor},
     "uif3_movingdipolefit", "uif3_movingdipolefit", inverseFailed,
     [] { return uif2.uif2_movingdipolefit(Ref(), Head(), Sens(), inSensorType, Par(), Res(), nDip, inForwardType, inOptimizerType, inCriteriaType, inInverterType, inSearchVolumeType, inInitialGuessType); }},
    {{F::r, F::h, F::s, F::o},
     {N::forward, N::optimizer, N::criteria, N::inverter, N::searchVolume, N::initialGuess, N::sensor},
     "uif3_rotatingdipolefit", "uif3_rotatingdipolefit", inverseFailed,
     [] { return uif2.uif2_rotatingdipolefit(Ref(), Head(), Sens(), inSensorType, Par(), Res(), nDip, inForwardType, inOptimizerType, inCriteriaType, inInverterType, inSearchVolumeType, inInitialGuessType); }},
    {{F::r, F::h, F::s, F::o},
     {N::forward, N::optimizer, N::criteria, N::inverter, N::searchVolume, N::initialGuess, N::sensor},
     "uif3_fixeddipolefit", "uif3_fixeddipolefit", inverseFailed,
     [] { return uif2.uif2_fixeddipolefit(Ref(), Head(), Sens(), inSensorType, Par(), Res(), nDip, inForwardType, inOptimizerType, inCriteriaType, inInverterType, inSearchVolumeType, inInitialGuessType); }},
    {{F::h}, {}, "uif3_BEMsystemmatrix", "uif3_BEMsystemmatrix", inverseFailed,
     [] { return uif2.uif2_BEMsystemmatrix(Head(), Par()); }},
    {{F::h, F::s, F::o}, {}, "uif3_BEMmagsystemmatrix", "uif3_BEMmagsystemmatrix", inverseFailed,
     [] { return uif2.uif2_BEMmagsystemmatrix(Head(), Sens(), Par(), Res()); }},
    {{F::h, F::s, F::o}, {N::sensor}, "uif3_FEtransfermatrix", "uif3_FEtransfermatrix", failed,
     [] { return uif2.uif2_FEtransfermatrix(Head(), Sens(), inSensorType, Par(), Res()); }},
    {{F::h, F::s, F::o}, {N::forward, N::sensor, N::sources}, "uif3_sourcesimulation", "uif3_sourcesimualtion", failed,
     [] { return uif2.uif2_sourcesimulation(Head(), Sens(), inSensorType, Par(), Src(), Res(), inForwardType); }},
    {{F::r, F::g, F::h, F::s, F::o}, {N::forward},
     "uif3_beamformer_inbrainvolume", "uif3_beamformer_inbrainvolume", inverseFailed,
     [] { return uif2.uif2_beamformer_inbrainvolume(Ref(), SS(), Head(), Sens(), inSensorType, Par(), Res(), inForwardType); }},
    {{F::r, F::g, F::l, F::o}, {N::forward},
     "uif3_beamformer_inbrainvolume_with_leadfield", "uif3_beamformer_inbrainvolume_with_leadfield", inverseFailed,
     [] { return uif2.uif2_beamformer_inbrainvolume_with_leadfield(Ref(), SS(), LF(), inSensorType, Par(), Res(), inForwardType); }},
    {{F::r, F::p, F::g, F::h, F::s, F::o}, {N::forward, N::sensor}, "uif3_sam", "uif3_sam", inverseFailed,
     [] { return uif2.uif2_sam(Ref(), SS(), Mask(), Head(), Sens(), inSensorType, Par(), Res(), inForwardType); }},
    {{F::r, F::p, F::g, F::l, F::s, F::o}, {N::forward, N::sensor},
     "uif3_sam_with_leadfieldmatrix", "uif3_sam_with_leadfieldmatrix", inverseFailed,
     [] { return uif2.uif2_sam_with_leadfieldmatrix(Ref(), SS(), Mask(), LF(), Sens(), inSensorType, Par(), Res(), inForwardType); }},
    // The sensor file is required unless the sensors are MEG; main adds that test.
    {{F::r, F::o, F::p}, {}, "uif3_datacov", "uif3_datacov", inverseFailed,
     [] { return uif2.uif2_datacov(Ref(), Sens(), inSensorType, Par(), Res()); }},
};

}  // namespace

// The number is used directly as an index, so it must lie in 0 to 35. Rows, procedureWords and
// inverseproceduretype_e have to keep one order: 32 is the beamformer with a lead field in the
// rows and in the words, and procedureSpellings refers to it by that number too. A surplus row
// does not compile, but a forgotten one does: the last element is then left with empty lists and a
// null runDriver. The reference stays valid for the whole run.
const ProcedureRow& procedureRow(int number) { return rows[number]; }

// The result does not tell a driver that returned false from one that threw; only the printed text
// does. Exceptions of other types, a plain std::runtime_error for instance, are not caught here
// and go on to the caller.
bool runProcedureDriver(const ProcedureRow& row)
{
    try {
        // The lambda builds its file-name strings inside this call, so an allocation that fails
        // while the arguments are made is handled below just like one inside the driver.
        return row.runDriver();
    } catch (const Error& e) {
        std::printf("\nError in %s: %s\n", e.where(), e.what());
    } catch (const std::bad_alloc&) {
        // A fixed text is printed, so no message has to be composed when memory has just run out.
        // By now the driver's local objects have been destroyed by the unwinding.
        std::printf("\nError: memory could not be allocated.\n");
    } catch (const std::system_error& e) {
        // A resource of the system (a thread, a lock) that could not be had.
        std::printf("\nError: %s.\n", e.what());
        // Standard output may be buffered while standard error normally is not. Without the flush,
        // the line below could appear ahead of earlier output when both go to the same log.
        std::fflush(stdout);
        // Repeated here so that the cause still reaches the user when standard output is
        // redirected to a file.
        std::fprintf(stderr, "dorvane: the run could not get a resource of the system: %s (too little memory or a "
                             "process limit; raise the limit or free memory)\n", e.what());
    }
    // Reached only after one of the handlers; a driver that returns has already left through the
    // try block.
    return false;
}

// Tells whether the option was given, from its flag alone: neither the name nor the existence of
// the file is looked at. Callers go through a row's required list with it, in the order of that
// list.
bool fileOptionPresent(FileOptionId id)
{
    // The cases go by name, so reordering FileOptionId does no harm here. There is no default
    // label, which lets compilers warn when a new enumerator has no case.
    switch (id) {
    case F::r: return ReferenceDataFileNamePresent;
    case F::h: return HeadGridFileNamePresent;
    // F::g is the search-space grid and F::h the head grid; the two are easily confused when a
    // row's required list is written.
    case F::g: return SearchSpaceGridFileNamePresent;
    case F::t: return TransferMatrixFileNamePresent;
    case F::l: return LeadFieldMatrixFileNamePresent;
    case F::s: return SensorFileNamePresent;
    case F::o: return ResultFileNamePresent;
    case F::p: return ParameterFileNamePresent;
    }
    // Only a value outside the enumerators gets here; it counts as not given, so a required-file
    // test fails instead of passing.
    return false;
}

// Only prints: the defaults named in the texts come from the start values of the option variables,
// so a changed default needs its text changed as well.
void printNotice(NoticeId id)
{
    struct Notice {
        // A pointer to the flag rather than its value, because the table is set up once while the
        // flags change as options are decoded or reset. A copy would keep the state from the time
        // of the set-up.
        const bool* given;
        const char* text;
    };
    // Entries must stay in the order of NoticeId, since the id is the index: N::optimizer is 7 and
    // selects the Marquardt text. The array takes its size from the entries, so the compiler does
    // not notice an enumerator added without one. The two forward entries share a flag and differ
    // only in spelling, as do the two search-volume entries; a row lists one of each pair at most,
    // or the user would read the notice twice.
    static const Notice notices[] = {
        {&forwardtypeset, "\nNo forward type set. Instead default is used:   BEM\n"},
        {&forwardtypeset, "\nNo forward type set. Instead deafult is used:   BEM\n"},
        {&sensortypeset, "\nNo sensor type set. Instead default is used:   EEG\n"},
        {&linearinversetypeset, "\nNo linear inverse type set. Instead default is used:  L2-Leadfieldnormalization\n"},
        {&invertertypeset, "\nNo inverter type set. Instead default is used:  TruncatedSVD\n"},
        {&searchvolumetypset, "\nNo search volume set. Instead default is used:  InEntireBrain\n"},
        {&searchvolumetypset, "\nNo search volume set. Instead deafult is used:  InEntireBrain\n"},
        {&optimizertypeset, "\nNo optimizer type set. Instead default is used: Marquardt\n"},
        {&criteriatypeset, "\nNo criteria type set. Instead default is used:  MinimumSquareError\n"},
        {&initialguesstypeset, "\nNo initial guess set. Instead default is used:  Standard\n"},
        {&SourcesFileNamePresent, "\nNo sources file set. Instead initial guess is used.\n"},
    };
    // NoticeId is a scoped enumeration and does not convert to an index by itself, hence the cast.
    const Notice& notice = notices[static_cast<int>(id)];
    // The text goes through "%s" and not in as the format, so a percent sign in a future notice
    // would print as it is.
    if (!*notice.given) std::printf("%s", notice.text);
}
