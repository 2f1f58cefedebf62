// Checks of FE forward solutions against closed forms: the potential of the sources in
// a homogeneous sphere (and two test kernels) at every node, and the magnetic flux of
// current dipoles in a spherically symmetric conductor through every MEG channel.
#include "toolbox/simulator/fem/legacy/FEL_LegacyForward.h"

#include "toolbox/simulator/fem/legacy/FEL_LegacyIo.h"
#include "toolbox/simulator/fem/legacy/FEL_LegacyRecords.h"
#include "toolbox/simulator/fem/kernel/FEK_MegFlux.h"
#include "toolbox/simulator/fem/kernel/FEK_KernelStop.h"
#include "toolbox/simulator/fem/kernel/FEK_Qorven.h"
#include "toolbox/simulator/fem/kernel/FEK_SharedRecords.h"
#include "toolbox/simulator/fem/kernel/FEK_Sparse.h"
#include "toolbox/simulator/fem/kernel/FEK_Text.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Compares finite element results with closed-form solutions and prints the figures of agreement.
// For MEG, megana_ hands over to compareMegFluxes, which moves the coils of each channel into
// place, sums the field from fluana_ over coil elements and dipoles, and then sets the sums
// against the numerical fluxes. For potentials, dipana_ replaces each flagged dipole component by
// two nearby poles, adds their potentials at every node and compares these with the finite element
// values at the marked nodes. Sizes and settings come from the shared kernel records, which must
// be filled beforehand. Multi-column arrays are stored column by column.
constexpr double pi = 3.141592653589793;

double dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double norm(const double* a) { return std::sqrt(dot(a, a)); }

// The potential kernel of a point source with the ball of radius delta around it.
double pointKernel(double distanceSquared, double delta)
{
    // Inside the ball this is the potential of a uniformly filled ball, outside that of a point.
    // Both give 1/delta at the surface, so the kernel is continuous, and at the centre it stays
    // finite at 1.5/delta.
    return distanceSquared < delta * delta ? (3.0 - distanceSquared / (delta * delta)) / (2.0 * delta)
                                           : 1.0 / std::sqrt(distanceSquared);
}

}  // namespace

namespace fel {

// Fills analytic with one flux per channel, then prints the table, the norm of the difference and
// the correlation. In any dimension but 3 it prints a notice and leaves analytic untouched.
void compareMegFluxes(const double* nodes, double* mapped, const double* channels, const int32_t* elements,
                      const int32_t* types, const int32_t* table, const double* mom, const int32_t* flags,
                      const double* pos, double* analytic, const double* numeric, const double* factors,
                      const CoilMapping& map)
{
    if (fla1_.dimension != 3) {
        say("meg analytical solution not possible!");
        say("      ndmflf=3 is necessary!         ");
        return;
    }
    const int32_t s = fla1_.nodes, rows = meg1_.sensorTypes;
    // Type and column count from 1, and the rows are the sensor types. With 3 types, column 3 of
    // type 2 is entry 2 * 3 + 1 = 7.
    auto column = [&](int32_t type, int c) { return table[int64_t(c - 1) * rows + type - 1]; };
    for (int32_t i = 1; i <= meg1_.channels; ++i) {
        // Refills mapped with the coil nodes of this channel, so it has to run before geoana_ uses
        // them.
        map(channels, nodes, mapped, i);
        analytic[i - 1] = 0.0;
        int32_t type = types[i - 1];
        int32_t first = column(type, 1);
        for (int loop = 0; loop < 4; ++loop) {
            // Columns 3 to 5 may hold the ends of up to three leading element groups, and column 2
            // holds the end of the whole range. With columns 1 to 4 equal to 1, 10, 4, 0 the
            // groups are 1 to 4 and 5 to 10. Testing loop == 3 first avoids reading a sixth
            // column.
            const bool last = loop == 3 || column(type, 3 + loop) <= 0;
            const int32_t end = last ? column(type, 2) : column(type, 3 + loop);
            double centre[3], direction[3], weight = 0;
            geoana_(mapped, elements, channels, factors, centre, direction, &weight, &first, &end, &i, &type);
            for (int32_t k = 0; k < s; ++k) {
                // One flagged component is enough for the whole moment vector to count; a source
                // without flags is skipped.
                if (flags[k] + flags[s + k] + flags[2 * s + k] <= 0) continue;
                const double q[3] = {mom[k], mom[s + k], mom[2 * s + k]}, r0[3] = {pos[k], pos[s + k], pos[2 * s + k]};
                double b[3];
                fluana_(q, r0, centre, b);
                // The field component along the coil direction times the weight of this group is
                // its share of the flux.
                analytic[i - 1] += dot(b, direction) * weight;
            }
            if (last) break;
            first = end + 1;
        }
    }
    say(" Comparing MEG sensor fluxes [fT]!");
    say("      #   analytical   numerical    difference");
    double squares = 0, an = 0, aa = 0, nn = 0;
    for (int32_t i = 0; i < meg1_.channels; ++i) {
        const double difference = analytic[i] - numeric[i];
        say(" " + fek::editI(i + 1, 6) + " " + fek::editE(analytic[i], 12, 5) + " " + fek::editE(numeric[i], 12, 5) +
            " " + fek::editE(difference, 12, 5));
        squares += difference * difference;
        an += analytic[i] * numeric[i];
        aa += analytic[i] * analytic[i];
        nn += numeric[i] * numeric[i];
    }
    say(" MEG (ana-num) Euclidean norm is: " + fek::editE(std::sqrt(squares), 12, 5));
    // Cosine of the angle between the two flux vectors, with no means removed. It is undefined as
    // soon as one of them is zero throughout, hence the check below.
    const double denominator = std::sqrt(aa) * std::sqrt(nn);
    if (denominator == 0.0) say(" MEG (ana-num)  Correlation   is:  not defined");
    else say(" MEG (ana-num)  Correlation   is: " + fek::editE(an / denominator, 12, 5));
}

}  // namespace fel

extern "C" {

// Magnetic field at r of a current dipole q at r0 in a spherically symmetric conductor centred at
// the coordinate origin. Only the cross product of q and r0 enters, so a radial dipole gives zero
// field. The point r must differ from both r0 and the origin, because both distances are used as
// divisors.
void fluana_(const double* q, const double* r0, const double* r, double* b)
{
    const double a[3] = {r[0] - r0[0], r[1] - r0[1], r[2] - r0[2]};
    const double alpha = norm(a), rho = norm(r), ar = dot(a, r);
    const double F = alpha * (rho * alpha + rho * rho - dot(r0, r));
    const double v[3] = {q[1] * r0[2] - q[2] * r0[1], q[2] * r0[0] - q[0] * r0[2], q[0] * r0[1] - q[1] * r0[0]};
    // c1 and c2 are the factors in the gradient of F, which is c1 * r - c2 * r0.
    const double c1 = alpha * alpha / rho + ar / alpha + 2.0 * alpha + 2.0 * rho;
    const double c2 = alpha + 2.0 * rho + ar / alpha;
    const double scale = 1e-10 * 1e9 * 1e6;
    const double vr = dot(v, r);
    // The usual form divides by F squared; taking vr / F inside and dividing by F once more gives
    // the same result.
    for (int k = 0; k < 3; ++k) b[k] = scale * (v[k] - vr / F * (c1 * r[k] - c2 * r0[k])) / F;
}

void megana_(const double* nodes, double* mapped, const double* channels, const int32_t* elements,
             const int32_t* types, const int32_t* table, const double* mom, const int32_t* flags, const double* pos,
             double* analytic, const double* numeric, const double* factors)
{
    fek::runKernelRoutine([&] {
        fel::compareMegFluxes(nodes, mapped, channels, elements, types, table, mom, flags, pos, analytic, numeric,
                              factors, [](const double* ch, const double* xyz, double* out, int32_t channel) {
                                  // mapmeg_ takes the channel by address, while compareMegFluxes
                                  // passes it by value; the lambda bridges the two.
                                  mapmeg_(ch, xyz, out, &channel);
                              });
    });
}

// Fills ua with the closed-form potential at the nodes and diff with ua - ufe, then prints means,
// correlation and relative difference. The kernel is chosen by geo1_.analyticSolution. Unnamed
// parameters only keep their place in the argument list.
void dipana_(const int32_t* flags, const int32_t* ia, const int32_t* ja, const void*, const int32_t* marker,
             const double* mom, const double* xyz, double* ua, const double* ufe, double* diff, const void*,
             double* work, const double* Vm, const void*, const double* pos)
{
    fek::runKernelRoutine([&] {
        const int32_t n = geo1_.nodes, s = fla1_.nodes, kind = geo1_.analyticSolution;
        std::fill(ua, ua + n, 0.0);
        int32_t total = 0;
        // With flags of 0 and 1 this sum is the number of active dipole components, which serves
        // both as the progress total and as the end of the source loops.
        for (int64_t k = 0; k < 3 * int64_t(s); ++k) total += flags[k];
        fel::word<int32_t>(anli_, 2) = total;
        int32_t done = 0;
        percen_(&done, &total);
        // delta is half the distance between the two poles and also the radius of the ball that
        // pointKernel puts around each of them.
        const double d = dip1_.modelDistance, delta = d / 2.0, R = dip1_.halfLargestExtent;
        const double* centre = geo2_.centreOfGravity;
        // A moment m becomes two poles of strength m / d and -m / d at distance d; the rest is the
        // factor 1 / (4 pi sigma0) of a point source.
        const double strength = 1.0 / (d * 4.0 * pi * inpu_.sigma0);
        for (int32_t k = 0; k < s && done < total; ++k)
            for (int j = 0; j < 3 && done < total; ++j) {
                if (flags[int64_t(j) * s + k] == 0) continue;
                const double m = mom[int64_t(j) * s + k];
                double P[2][3], image[2][3], dist[2];
                for (int sign = 0; sign < 2; ++sign) {
                    // Positions are taken relative to the centre of gravity, which acts as the
                    // centre of the sphere. The poles are moved by delta to either side along axis
                    // j.
                    for (int c = 0; c < 3; ++c)
                        P[sign][c] = pos[int64_t(c) * s + k] - centre[c] + (c == j ? (sign == 0 ? delta : -delta) : 0.0);
                    // The lower limit keeps the division by the squared distance in the next step
                    // away from zero.
                    dist[sign] = std::max(norm(P[sign]), 0.001);
                    // The image lies on the same ray at distance R * R / |P|: with R = 10, a pole
                    // at distance 5 has its image at 20.
                    for (int c = 0; c < 3; ++c) image[sign][c] = P[sign][c] * R * R / (dist[sign] * dist[sign]);
                }
                for (int32_t i = 0; i < n; ++i) {
                    double x[3];
                    for (int c = 0; c < 3; ++c) x[c] = xyz[int64_t(c) * n + i] - centre[c];
                    const double rho = norm(x);
                    double value = 0;
                    if (kind == 1) {
                        double g[2], toImage[2];
                        for (int sign = 0; sign < 2; ++sign) {
                            const double e[3] = {x[0] - P[sign][0], x[1] - P[sign][1], x[2] - P[sign][2]};
                            const double f[3] = {x[0] - image[sign][0], x[1] - image[sign][1], x[2] - image[sign][2]};
                            g[sign] = pointKernel(dot(e, e), delta);
                            toImage[sign] = norm(f);
                        }
                        // With D for dist and L for toImage, D * D * L * L equals R^4 - 2 R^2 x.P
                        // + D^2 rho^2 as long as the lower limit on D does not act. The result is
                        // then 2 R^2 (R^2 + D L - x.P), and the leading factor cancels in the
                        // ratio of the two poles.
                        auto logArgument = [&](int sign) {
                            const double t = R * R + dist[sign] * toImage[sign];
                            return t * t - dist[sign] * dist[sign] * rho * rho;
                        };
                        // Plus pole minus minus pole, for the direct term, the image term and the
                        // logarithm that completes the solution for an insulated sphere.
                        value = g[0] - g[1] + R / (dist[0] * toImage[0]) - R / (dist[1] * toImage[1]) -
                                std::log(logArgument(0) / logArgument(1)) / R;
                    } else if (kind == 2) {
                        const double e[3] = {x[0] - P[0][0], x[1] - P[0][1], x[2] - P[0][2]};
                        double length = norm(e);
                        // Closer than delta to the pole, the distance is replaced by a fixed small
                        // value.
                        if (length < delta) length = 0.001;
                        value = length / (rho * rho * rho);
                    } else if (kind == 3) {
                        value = 1.0;
                    } else {
                        // The kind is tested only at this point, so an unknown one does not stop a
                        // run without flagged components.
                        fek::stopWithText("numana not defined properly");
                    }
                    ua[i] += m * strength * value;
                }
                ++done;
                percen_(&done, &total);
            }
        const int32_t nnz = geo1_.symmetricEntries;
        const double volume = geo3_.volume;
        // Multiplies u by the matrix Vm, adds up the result and divides by the volume, which gives
        // a weighted mean of the node values. The shared work array is overwritten on each call.
        auto mean = [&](const double* u) {
            matpro_(Vm, u, work, ia, ja, &nnz, &n);
            double sum = 0;
            for (int32_t i = 0; i < n; ++i) sum += work[i];
            return sum / volume;
        };
        const double a = mean(ua), f = mean(ufe);
        fel::say("Mid-Potential analytical: " + fek::editG(a, 12, 5) + " numerical: " + fek::editG(f, 12, 5));
        // A potential with no current through the boundary is fixed only up to a constant. With
        // this switch the analytic mean is removed before the comparison, while ufe is used as it
        // comes.
        if (fek::log1(19))
            for (int32_t i = 0; i < n; ++i) ua[i] -= a;
        double product = 0, analytic = 0, numeric = 0, difference = 0;
        int32_t marked = 0;
        for (int32_t i = 0; i < n; ++i) {
            // diff is filled for all nodes, but only nodes with a marker enter the sums below.
            diff[i] = ua[i] - ufe[i];
            if (marker[i] == 0) continue;
            ++marked;
            product += ua[i] * ufe[i];
            analytic += ua[i] * ua[i];
            numeric += ufe[i] * ufe[i];
            difference += diff[i] * diff[i];
        }
        fel::say("Correlation          analytical <---> FEM: " +
                 fek::editG(product / (std::sqrt(numeric) * std::sqrt(analytic)), 12, 5));
        // Relative to the length of the analytic vector, so 0 means full agreement at the marked
        // nodes.
        fel::say("Euclidean difference analytical <---> FEM: " +
                 fek::editG(std::sqrt(difference) / std::sqrt(analytic), 12, 5));
        fel::say("surface (difference) nodes " + fek::editI(marked, 8));
    });
}
}
