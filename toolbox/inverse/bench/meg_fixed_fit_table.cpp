// Accuracy table of MEG fixed-dipole fits with the default stop criteria: noise-free data of
// random tangential dipoles on 80 radial magnetometers, Marquardt from a start 10-20 mm away
// with a tangential start orientation, as the fixed-dipole procedure starts it.
//
//   meg_fixed_fit_table [SEED [COUNT]]
//
// Rows: one dipole with the sphere's centre; without a centre (the radial direction from the
// gain), with the start orientation the sensors see best (the procedure's choice without a
// centre) and with the centre's start orientation (p_y, -p_x, 0); two dipoles with the centre.
// Each row counts the fits that end within 0.5 mm of every dipole and gives the median and
// the 90th percentile of the largest distance; the misses follow with the start's goodness of
// fit and polar angle (the angle parameters are singular at the poles, 0 and π).
#include "toolbox/inverse/tests/DipoleTestSupport.h"
#include "toolbox/inverse/INV_TangentialStart.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

using namespace diptest;

namespace {

/// A unit vector at angle `turn` in the tangent plane of p.
std::array<double, 3> tangential(const std::array<double, 3>& p, double turn)
{
    const double r = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    const double u[3] = {p[0] / r, p[1] / r, p[2] / r};
    const double a[3] = {std::fabs(u[2]) > 0.9 ? 1.0 : 0.0, 0.0, std::fabs(u[2]) > 0.9 ? 0.0 : 1.0};
    double e1[3] = {u[1] * a[2] - u[2] * a[1], u[2] * a[0] - u[0] * a[2], u[0] * a[1] - u[1] * a[0]};
    const double n1 = std::sqrt(e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2]);
    for (double& v : e1) v /= n1;
    const double e2[3] = {u[1] * e1[2] - u[2] * e1[1], u[2] * e1[0] - u[0] * e1[2], u[0] * e1[1] - u[1] * e1[0]};
    return {std::cos(turn) * e1[0] + std::sin(turn) * e2[0], std::cos(turn) * e1[1] + std::sin(turn) * e2[1],
            std::cos(turn) * e1[2] + std::sin(turn) * e2[2]};
}

enum class Start { Centre, BestSeen, CentreOrientation };

struct Row {
    const char* name;
    int dipoles;
    bool centre;
    Start start;
};

void runRow(const Row& row, unsigned seed, int count, MEGHead& head)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0), symmetric(-1.0, 1.0);
    const int n = row.dipoles;
    std::vector<double> worst;
    std::vector<std::string> misses;
    for (int i = 0; i < count; ++i) {
        CON_Matrix_t<double> truth(3, n, 0.0), starts(3, n, 0.0), moments(3, n, 0.0);
        for (int j = 0; j < n; ++j) {
            // Two dipoles lie on opposite sides, so that they stay apart.
            const double r = 0.03 + 0.04 * unit(rng), z = 0.1 + 0.9 * unit(rng);
            const double a = n == 1 ? 2.0 * kPi * unit(rng) : j * kPi + 1.2 * symmetric(rng);
            const std::array<double, 3> p = {r * std::sqrt(1 - z * z) * std::cos(a), r * std::sqrt(1 - z * z) * std::sin(a), r * z};
            const std::array<double, 3> o = tangential(p, 2.0 * kPi * unit(rng));
            double d[3] = {symmetric(rng), symmetric(rng), symmetric(rng)};
            const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            const double offset = 0.010 + 0.010 * unit(rng);
            for (int k = 0; k < 3; ++k) {
                truth[k][j] = p[k];
                moments[k][j] = 1e-8 * o[k];
                starts[k][j] = p[k] + offset * d[k] / length;
            }
        }
        const CON_Matrix_t<double> data =
            dipoleCourseData(*head.simulator, truth, moments, {{1.0, 2.0, 3.0, 1.0}, {2.0, -1.0, 1.0, 3.0}});

        Rig<DV_GOA_GoalFunctionDipoleFixed_c> rig(*head.simulator, data);
        CON_Vector_t<double> centre = row.centre ? vector({0.0, 0.0, 0.0}) : CON_Vector_t<double>();
        rig.goal.usePenalty_NotRadial(true, centre);
        Rig<DV_GOA_GoalFunctionDipoleFixed_c> withCentre(*head.simulator, data);
        CON_Vector_t<double> origin = vector({0.0, 0.0, 0.0});
        withCentre.goal.usePenalty_NotRadial(true, origin);
        CON_Matrix_t<double> angles;
        std::ostringstream unused;
        if (!computeTangentialStartDirections(row.start == Start::BestSeen ? rig.goal : withCentre.goal, starts,
                                              angles, unused)) {
            misses.push_back("  fit " + std::to_string(i) + ": no tangential start orientation");
            worst.push_back(1e9);
            continue;
        }
        CON_Matrix_t<double> start = starts & angles;
        const double startGoodness = 100.0 * (1.0 - rig.goal.computeGoalFunction(start));

        CON_Matrix_t<double> result;
        double largest = 1e9;
        if (fitFixedDipoles(rig.goal, starts, angles, result)) {
            // Two dipoles may come out in either order.
            largest = n == 1 ? distance(result, 0, truth, 0)
                             : std::min(std::max(distance(result, 0, truth, 0), distance(result, 1, truth, 1)),
                                        std::max(distance(result, 0, truth, 1), distance(result, 1, truth, 0)));
        }
        worst.push_back(largest);
        if (largest >= 0.0005) {
            char line[160];
            std::snprintf(line, sizeof line, "  fit %d: %.2f mm from the dipole; start goodness %.1f %%, polar angle %.2f", i,
                          largest * 1e3, startGoodness, angles[1][0]);
            misses.push_back(line);
        }
    }
    std::vector<double> sorted(worst);
    std::sort(sorted.begin(), sorted.end());
    const long within = std::count_if(worst.begin(), worst.end(), [](double d) { return d < 0.0005; });
    std::printf("%-44s %3ld of %d within 0.5 mm; median %.4f mm, 90th percentile %.4f mm\n", row.name, within, count,
                sorted[sorted.size() / 2] * 1e3, sorted[sorted.size() * 9 / 10] * 1e3);
    for (const std::string& miss : misses) std::printf("%s\n", miss.c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    const unsigned seed = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 7u;
    const int count = argc > 2 ? std::max(1, std::atoi(argv[2])) : 60;
    MEGHead head(80);
    const Row rows[] = {
        {"one dipole, centre", 1, true, Start::Centre},
        {"one dipole, no centre, best-seen start", 1, false, Start::BestSeen},
        {"one dipole, no centre, (p_y, -p_x, 0) start", 1, false, Start::CentreOrientation},
        {"two dipoles, centre", 2, true, Start::Centre},
    };
    for (const Row& row : rows) runRow(row, seed, row.dipoles == 1 ? count : std::max(1, count / 3), head);
    return 0;
}
