// Fuzz target: a whole input session of the BEM program, its command line and its answers
// on standard input, through the driver's prompts and the readers behind them (interfaces
// and conductivities, electrodes, sources and constraints, measured data, the constraint
// question, the parameter numbering) and then the gradiometer prompts.
//
// Input: the first line holds the arguments (blank-separated), the following lines the
// answers; after a line "@@@@" each further section, up to the next such line, becomes
// one of the files "a", "b", "c", "d" in the scratch folder. There the fixed files
// s12.tri (unit sphere, 12 vertices), s12b.tri (radius 0.5), e3.txt, et.txt (vertex and
// triangle electrodes), p1.dip, p2.dip (sources), m.txt (measured data, 3 electrodes),
// g.txt and o.txt (gradiometer and observation points) can be named as well.
//
// The process ends wherever the program would end (end of input, an empty answer, a
// usage or fatal error): the exit hook jumps back here. A session that comes through must
// hand over a state every later step can index: counts within their arrays, every
// conductivity positive and finite, every number read finite.
#include "bem_program/geometry_input.h"
#include "bem_program/observation_input.h"
#include "bem_program/source_bounds.h"
#include "bem_program/source_file.h"
#include "bem_program/tesdak_driver.h"
#include "bem_program/tesdak_exit.h"
#include "bem_program/tesdak_state.h"
#include "bem_program/tesdak_storage.h"

#include "bem_program/tests/icosphere.h"
#include "testsupport/FuzzScratch.h"

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

using namespace tesdak;

namespace {

std::jmp_buf g_ended;

[[noreturn]] void endedHere(int) { std::longjmp(g_ended, 1); }

void check(bool condition)
{
    if (!condition) std::abort();
}

std::string surfaceText(double radius)
{
    const tesdak_test::Mesh m = tesdak_test::icosphere(12);
    std::string text = std::to_string(m.v.size()) + "\n";
    char line[100];
    for (const auto& v : m.v) {
        std::snprintf(line, sizeof line, "%.7f %.7f %.7f\n", radius * v[0], radius * v[1], radius * v[2]);
        text += line;
    }
    text += std::to_string(m.t.size()) + "\n";
    for (const auto& t : m.t) {
        std::snprintf(line, sizeof line, "%d %d %d\n", t[0] + 1, t[1] + 1, t[2] + 1);
        text += line;
    }
    return text;
}

void prepare(const std::string& folder)
{
    const std::pair<const char*, std::string> files[] = {
        {"s12.tri", surfaceText(1.0)},
        {"s12b.tri", surfaceText(0.5)},
        {"e3.txt", "3\n1 1\n2 5\n3 12\n"},
        {"et.txt", "2\n1 0.2 0.3 !Fz\n20 0.5 0.5\n"},
        {"p1.dip", "1\n1 0 0 0.2\n"},
        {"p2.dip", "2\n1 0.1 0 0.2\n2 -0.1 0 0.2\n1 position stationary orientation stationary\n2 symmetric to 1\n"},
        {"m.txt", "3 2\n1 2\n3 4\n5 9\nsample freq\n250\n"},
        {"g.txt", "2\n1 0 0 0 0 0 1\n2 0 0 0.05 0 0 -1\n"},
        {"o.txt", "2\n1 0 0 1.5 0 0 1\n2 0 1.5 0 0 1 0\n"},
    };
    for (const auto& f : files) writeFuzzBytes(folder + "/" + f.first, f.second.data(), f.second.size());
}

void checkModel()
{
    check(ngeo >= 1 && ngeo <= kMaxInterfaces);
    check(iso_sur >= -1 && iso_sur < ngeo);
    long vertices = 0, triangles = 0;
    for (int k = 0; k < ngeo; ++k) {
        const interface_rec& g = geo[k];
        check(g.nvert >= 1 && g.ntri >= 0);
        check(g.sigma_in > 0.0f && std::isfinite(g.sigma_in));
        for (long i = 0; i < 3L * g.nvert; ++i) check(std::isfinite(g.vert[i]));
        for (long i = 0; i < 3L * g.ntri; ++i) check(g.tri[i] >= 0 && g.tri[i] < g.nvert);
        vertices += g.nvert;
        triangles += g.ntri;
    }
    check(vertices == totpnt && triangles == totdhk);
    check(nel >= 1 && el);
    for (int e = 1; e <= nel; ++e) {
        const elec_rec& x = el[e];
        if (elec_vertex) {
            check(x.tri >= 1 && x.tri <= totpnt);
        } else {
            check(x.tri >= 0 && x.tri < totdhk);
            check(std::isfinite(x.u) && std::isfinite(x.v));
        }
    }
}

void checkProblem(int mode)
{
    check(mode >= 0 && mode <= 2);
    check(std::isfinite(bound_crit) && bound_crit >= 0.0f && bound_crit <= 1.0f);
    if (mode == kRunSaveInverse) return;
    check(nsource >= 1 && source);
    for (int i = 0; i < nsource; ++i) {
        const source_rec& s = source[i];
        for (float x : s.pos) check(std::isfinite(x));
        if (s.flags & (kPositionMirror | kOrientationMirror)) check(s.partner >= 0 && s.partner < nsource);
    }
    if (!psi) return;
    check(constraint >= 0 && constraint <= 2);
    check(ntim >= 1 && shift);
    for (int e = 1; e <= nel; ++e)
        for (int t = 1; t <= ntim; ++t) check(std::isfinite(psi[e][t]));
    check(sampfreq == -1.0f || std::isfinite(sampfreq));
    check(nlpar >= 1 && nlpar <= 3 * nsource && nnpar >= 0 && nnpar <= 5 * nsource);
    for (int i = 0; i < nsource; ++i) {
        const source_rec& s = source[i];
        check(s.lin_index >= 1 && s.lin_index + s.nlin - 1 <= nlpar);
        if ((s.flags & kPositionKind) != 0) check(s.pos_index >= 1 && s.pos_index + 2 <= nnpar);
        if (s.flags & kOrientationStationary) check(s.ang_index >= 1 && s.ang_index + 1 <= nnpar);
    }
}

void checkObservations()
{
    check(nobs >= 1 && ngrad >= 1 && obs);
    for (int i = 0; i < nobs; ++i) check(obs[i].pnt && obs[i].dir);
}

// Runs the session; the checks apply to the parts that were completed.
void runSession(int argc, char** argv)
{
    if (setjmp(g_ended)) return;
    const int mode = get_input_tesdak(argc, argv);
    if (mode != kRunLoadInverse) checkModel();
    checkProblem(mode);
    if (setjmp(g_ended)) return;
    get_obs();
    checkObservations();
}

// Everything a session can have allocated, then the initial state.
void releaseState()
{
    for (interface_rec& g : geo) {
        std::free(g.vert);
        std::free(g.tri);
    }
    std::free(el);
    std::free(source);
    std::free(source_comp);
    if (psi) free_matrix(psi, 1, nel, 1);
    if (shift) free_vector(shift, 1);
    if (bi) free_matrix(bi, 1, 1, 1);
    if (iso_b) free_matrix(iso_b, 1, 1, 1);
    if (obs) free_obs(obs, nobs);
    reset_state();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        if (chdir(fuzzScratchFolder("tesdak-answers", prepare).c_str()) != 0) return false;
        set_exit_hook(endedHere);
        return std::freopen("/dev/null", "w", stdout) != nullptr;
    }();
    if (!ready) std::abort();

    // Split into the argument line, the answers and the file sections.
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string separator = "\n@@@@\n";
    size_t end = input.find(separator);
    const std::string session = input.substr(0, end);
    static const char* const sections[] = {"a", "b", "c", "d"};
    for (const char* name : sections) {
        std::string bytes;
        if (end != std::string::npos) {
            const size_t start = end + separator.size();
            end = input.find(separator, start);
            bytes = input.substr(start, end == std::string::npos ? std::string::npos : end - start);
        }
        writeFuzzBytes(name, bytes.data(), bytes.size());
    }
    const size_t lineEnd = session.find('\n');
    const std::string arguments = session.substr(0, lineEnd);
    const std::string answers = lineEnd == std::string::npos ? "" : session.substr(lineEnd + 1);
    writeFuzzBytes("answers", answers.data(), answers.size());
    if (!std::freopen("answers", "r", stdin)) std::abort();

    std::vector<std::string> words = {"tesdak"};
    for (size_t at = 0; at < arguments.size() && words.size() < 8;) {
        const size_t next = arguments.find(' ', at);
        const std::string word = arguments.substr(at, next == std::string::npos ? std::string::npos : next - at);
        if (!word.empty()) words.push_back(word);
        at = next == std::string::npos ? arguments.size() : next + 1;
    }
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);

    runSession(static_cast<int>(words.size()), argv.data());
    releaseState();
    return 0;
}
