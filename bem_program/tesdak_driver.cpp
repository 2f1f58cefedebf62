// Command line, prompts and the forward run of the BEM program.
#include "bem_program/tesdak_driver.h"

#include "bem_program/bem_lu.h"
#include "bem_program/bem_matrix.h"
#include "bem_program/finite_numbers.h"
#include "bem_program/geometry_input.h"
#include "bem_program/inverted_model_file.h"
#include "bem_program/output_writers.h"
#include "bem_program/run_outcome.h"
#include "bem_program/source_bounds.h"
#include "bem_program/source_file.h"
#include "bem_program/source_potential.h"
#include "bem_program/tesdak_exit.h"
#include "bem_program/tesdak_prompt.h"
#include "bem_program/tesdak_state.h"
#include "bem_program/tesdak_storage.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tesdak {

namespace {

// Carries one job from the command line to an exit status. The options give a run mode, the
// prompts fill the process-wide state, and tesdak_main then builds only what that mode needs. A
// saving run factors b, inverts it into bi, stores the model and stops. The other two modes
// compute source potentials in sphi and turn them into trans, which goes to the inverse job when
// psi holds measured data and to a file otherwise. The steps hand over their results through the
// shared state, so their order matters.
constexpr const char* kVersion = "3.2";
// Ten compartments with 79-character names and both file names take about 1600 bytes in
// fill_extra.
constexpr size_t kTransferTail = 4096;

const char kUsage[] =
    "\n"
    "Usage:\n"
    "tesdak [-i] [ -f | -d [<value>] ] [filename]\n"
    "\n"
    "Without options, tesdak will compute en invert the 'A' matrix\n"
    "and solve forward or inverse problems, depending on the\n"
    "interactive input from the user\n"
    "\n"
    "If the '-i' option is used, the 'A' matrix will be computed\n"
    "and stored in a file\n"
    "\n"
    "If a filename is supplied (without using the '-i' option),\n"
    "the inverted 'A' matrix is read from the file, and forward\n"
    "or inverse problems, depending on the interactive input from\n"
    "the user\n"
    "\n"
    " note: If the \"-i\" is used, \"A\" is completely inverted.\n"
    "       This is rather time consuming, but increases the speed\n"
    "       of the subsequent solution of forward and inverse problems.\n"
    "       Hence the use of the \"-i\" option is advised when\n"
    "       many forward and inverse calculations have to be\n"
    "       performed on a single geometry configuration.\n"
    "\n"
    "By default, tesdak will constrain the sources to stay within\n"
    "the compartment in which their initial estimate was.\n"
    "The '-f' option disables this constraint, so that the sources\n"
    "are free to move to any place inside or outside the volume\n"
    "conductor\n"
    "\n"
    "\n";

// The options; returns the run mode chosen so far (-1: none).
int readCommandLine(int argc, char** argv)
{
    // Doubles as the conflict check: -i and a file name each require -1 here, so giving both, or
    // either one twice, ends in the usage text.
    int mode = -1;
    bool boundChosen = false;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (argument[0] != '-') {
            if (mode != -1) print_help();
            if (!load_ama(argument, kModelElectric)) print_help();
            mode = kRunLoadInverse;
            continue;
        }
        // Only the first letter after the dash counts, in either case. A lone dash yields the
        // terminating zero and falls through to the usage text.
        switch (std::tolower(static_cast<unsigned char>(argument[1]))) {
        case 'i':
            if (mode != -1) print_help();
            if (i + 1 < argc)
                std::snprintf(solname, sizeof solname, "%s", argv[++i]);
            else
                ask_required(solname, "File to save inverted A-matrix in: ");
            mode = kRunSaveInverse;
            break;
        case 'f':
            // -f and -d share this flag because both set bound_func; only one of them may appear,
            // and only once.
            if (boundChosen) print_help();
            boundChosen = true;
            bound_func = bound_null;
            break;
        case 'd':
            if (boundChosen) print_help();
            boundChosen = true;
            bound_func = bound_dist;
            // The value is optional, so the next argument is consumed only if it starts with a
            // digit; in "-d model" the word model is left for the next round as the file name.
            if (i + 1 < argc && std::isdigit(static_cast<unsigned char>(argv[i + 1][0]))) {
                const double percent = std::atof(argv[++i]);
                // Above 100 the criterion would be the root of a negative number.
                if (percent > 100.0) print_help();
                // 0 percent gives 1, 50 gives 0.7071 and 100 gives 0.
                set_bound_crit(static_cast<float>(std::sqrt(1.0 - percent / 100.0)));
            }
            break;
        default: print_help();
        }
    }
    return mode == -1 ? kRunFactors : mode;
}

// Asks again until init_dip accepts the file. The loop cannot spin on exhausted input, because
// ask_required ends the process at end of input or on an empty answer.
void askSources()
{
    for (;;) {
        ask_required(sourcename, "\nSource position file: ");
        if (init_dip(sourcename, &nsource, &source, &constraint)) return;
    }
}

// Never returns null, since error() does not come back. An empty range, such as 0 rows when there
// are no sources, is refused by matrix() and ends the run the same way.
float** allocate(long rows, long columns, const char* failure)
{
    float** m = matrix(1, rows, 1, columns);
    if (!m) error(failure);
    return m;
}

// The electrode rows of the inverse and the isolated problem's factors must be finite
// before the model is saved; otherwise the refusal names the first entry that is not.
bool finiteModel()
{
    // Without an isolated problem (iso_sur is -1) the second entry gets 0 rows, which leaves
    // nothing of iso_b to examine.
    const struct {
        float** m;
        int rows, columns;
        const char* quantity;
    } parts[] = {{bi, nel, totpnt, "the inverted A matrix"},
                 {iso_b, iso_sur != -1 ? iso_totpnt : 0, iso_totpnt, "the isolated problem's factors"}};
    for (const auto& part : parts) {
        int row = 0, column = 0;
        if (finite_matrix(part.m, part.rows, part.columns, 0, &row, &column)) continue;
        char where[48];
        std::snprintf(where, sizeof where, "row %d, column %d", row, column);
        refuse_not_finite(part.quantity, where, solname);
        return false;
    }
    return true;
}

}  // namespace

void print_help()
{
    std::fputs(kUsage, stdout);
    terminate_process(1);
}

int get_input_tesdak(int argc, char** argv)
{
    const int mode = readCommandLine(argc, argv);
    // A loading run skips these prompts because readCommandLine has already read its model from
    // the named file.
    if (mode == kRunSaveInverse || mode == kRunFactors) {
        get_geo(1, 0);
        get_elec(nullptr);
        std::printf("\n");
        // A saved model does not depend on sources or data, so this run asks for neither.
        if (mode == kRunSaveInverse) return mode;
    }
    askSources();
    psi = get_measured(&sampfreq);
    // A null psi is a valid answer, not a failure: it selects the transfer matrix as output, and
    // tesdak_main tests it again to choose the final step.
    if (!psi) {
        std::printf("OK, I will then output the transfer matrix\n");
        ask_required(transname, "Filename for transfer matrix: ");
    } else {
        // -1 means still undecided; a value set while the source file was read is kept and the
        // question is skipped.
        if (constraint == -1) constraint = get_constraint();
        get_nn_nl();
        // solname names the model file in a saving run and the solution file here; the early
        // return above keeps the two uses apart.
        ask_required(solname, "\nFilename for inverse solution source parameters: ");
    }
    std::printf("\n");
    return mode;
}

void fill_extra(char* text, size_t size)
{
    // The appends continue from the text already present, so the buffer has to start as an empty
    // string.
    text[0] = '\0';
    append_text(text, size, "tesdak output\n");
    append_text(text, size, "Number of compartments:\n");
    append_text(text, size, "%d\n", ngeo);
    for (int i = 1; i <= ngeo; ++i) {
        append_text(text, size, "Name compartment %d:\n", i);
        // geo is 0-based while the printed compartment numbers start at 1.
        append_text(text, size, "%s\n", geo[i - 1].name);
        append_text(text, size, "Conductivity compartment %d:\n", i);
        append_text(text, size, "%8.4f\n", geo[i - 1].sigma_in);
    }
    append_text(text, size, "Name dipole file:\n");
    append_text(text, size, "%s\n", sourcename);
    append_text(text, size, "Name electrode file:\n");
    append_text(text, size, "%s\n", elname);
}

int tesdak_main(int argc, char** argv)
{
    error_progname("tesdak");
    // Without buffering, prompts and progress lines appear at once and keep their order relative
    // to messages on standard error.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::printf("\n    tesdak; version: %s\n", kVersion);
    std::printf("               date: %s\n\n", __DATE__);

    const int mode = get_input_tesdak(argc, argv);

    // Each source takes three rows, one per moment component.
    const int nrows = 3 * nsource;
    if (mode != kRunSaveInverse) {
        sphi = allocate(nrows, totpnt, "Cannot allocate sphi");
        trans = allocate(nel, nrows, "Cannot allocate transfer matrix");
    }
    if (mode != kRunLoadInverse) {
        // A loading run skips this whole block, as bi already holds the inverse rows it needs.
        b = allocate(totpnt, totpnt, "Cannot allocate b matrix");
        b_matrix();
        float condition = 0.0f;
        // Overwrites b with its LU factors; from here on b is no longer the BEM matrix itself.
        ludec(b, totpnt, &condition);
        // A matrix whose condition cannot even be estimated cannot be solved.
        if (!std::isfinite(condition)) error("The estimated condition of B is not finite");
        std::printf("Estimated condition of B: %.1f\n", condition);
        if (iso_sur != -1) {
            float isoCondition = 0.0f;
            ludec(iso_b, iso_totpnt, &isoCondition);
            if (!std::isfinite(isoCondition))
                error("The estimated condition of the isolated problem's matrix is not finite");
        }
    }
    if (mode == kRunSaveInverse) {
        // Works from the factors, so it must follow ludec. Only the nel electrode rows of the
        // inverse are kept, not all totpnt.
        b_invert(b, &bi, nel, totpnt);
        // The short circuit keeps a model with a non-finite entry from being written; finiteModel
        // has then reported the reason itself.
        if (finiteModel() && !save_ama(solname, kModelElectric)) note_unwritten(solname);
        return run_exit_status();
    }

    locate_sources();
    // Shifting the row pointer makes rows 1 to 3 of the callee land on rows 3i+1 to 3i+3 of sphi,
    // so the second source (i = 1) fills rows 4 to 6.
    for (int i = 0; i < nsource; ++i) sphi_dipole(&source[i], sphi + 3 * i);
    // Exactly one route is available: a run with factors passes b while bi is still null, and a
    // loading run passes null for b so that bi is used.
    sphi2trans(mode == kRunFactors ? b : nullptr, bi, sphi, nrows, trans, 0);

    if (psi) return inverse_run();
    char tail[kTransferTail];
    fill_extra(tail, sizeof tail);
    write_trans(trans, nel, nrows, transname, tail);
    return run_exit_status();
}

}  // namespace tesdak
