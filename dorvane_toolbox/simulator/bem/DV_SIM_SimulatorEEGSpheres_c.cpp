/*
 * Computes the potentials that current dipoles inside nested conducting spheres produce at the
 * electrodes, one gain column per dipole and direction. computeGainMatrix checks the model with
 * isValidSimulator, pads the radii and conductivities to four shells, moves the electrodes onto
 * the outer sphere and hands blocks of dipoles to worker threads, which evaluate a series in a
 * frame turned towards the dipole. Radii, centre and conductivities are references, so the setters
 * and DoSetParameterValues write into the vectors given to the constructor, and the next gain
 * computation reads the new values. Changed parameter values take effect once DoSetParameterValues
 * has copied them over.
 */
#include "dorvane_toolbox/simulator/bem/DV_SIM_SimulatorEEGSpheres_c.h"

#include "dorvane_toolbox/simulator/bem/DV_SIM_BlockThreads.h"
#include "dorvane_toolbox/simulator/bem/DV_SIM_CopyChecked.h"
#include "dorvane_toolbox/simulator/bem/DV_SIM_GainLayout.h"
#include "dorvane_toolbox/simulator/bem/DV_SIM_SphereSeries.h"
#include "toolbox/utilities/Error.h"
#include "toolbox/linearalgebra/LIN_Auxil.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Shared by the constructor and DoSetParameterValues: parameters are matched to shells by
// comparing this text plus the shell index, so both must build the name the same way.
const char* const conductivityName = "Conductivity Sphere: ";

/// The four shell values: the vector's entries, its last entry repeated up to index 3.
void extendToFourShells(const CON_Vector_t<double>& v, double out[4])
{
    const int n = static_cast<int>(v.length());
    // Needs at least one entry, since an empty vector would give index -1; isValidSimulator has to
    // pass first. Conductivities {0.33, 0.01} become {0.33, 0.01, 0.01, 0.01}, so the added shells
    // have the properties of the innermost given one.
    for (int i = 0; i < 4; ++i) out[i] = v[i < n ? i : n - 1];
}

bool holdsOneToFour(const CON_Vector_t<double>& v) { return v.length() >= 1 && v.length() <= 4; }

[[noreturn]] void fail(const char* what)
{
    throw Error("DV_SIM_SimulatorEEGSpheres_c::computeGainMatrix", what, wq_error_wrongmodel);
}

double dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

} // namespace

DV_SIM_SimulatorEEGSpheres_c::DV_SIM_SimulatorEEGSpheres_c(anEEGSensorConfiguration_c& sensors,
                                                           CON_Vector_t<double>& radii, CON_Vector_t<double>& center,
                                                           CON_Vector_t<double>& conductivities)
    : m_EEGSensors(sensors), m_Radii(radii), m_Center(center), m_Conductivities(conductivities)
{
    for (int i = 0; i < static_cast<int>(conductivities.length()); ++i) {
        const double sigma = conductivities[i];
        m_Parameters.emplace_back(conductivityName + std::to_string(i), "S/m", 0.0, 1e36, sigma, 0.9 * sigma, sigma);
    }
}

bool DV_SIM_SimulatorEEGSpheres_c::isValidSimulator()
{
    if (!holdsOneToFour(m_Radii) || !holdsOneToFour(m_Conductivities) || m_Center.length() != 3) return false;
    for (int i = 0; i < static_cast<int>(m_Radii.length()); ++i) {
        // Written as a negated comparison so that NaN is rejected along with zero and negative
        // radii.
        if (!(m_Radii[i] > 0.0)) return false;
        // Equal neighbours pass, which describes a shell of no thickness; only a radius larger
        // than the one outside it is refused.
        if (i > 0 && m_Radii[i] > m_Radii[i - 1]) return false;
    }
    for (int i = 0; i < static_cast<int>(m_Conductivities.length()); ++i)
        if (!(m_Conductivities[i] > 0.0)) return false;
    return true;
}

bool DV_SIM_SimulatorEEGSpheres_c::DoSetParameterValues()
{
    const int count = getNumberofParameters();
    for (int i = 0; i < count; ++i) {
        std::string name;
        double value = 0.0;
        ParameterNgetName(i, name);
        ParameterNgetValue(i, value);
        // Compares the whole name, so "Conductivity Sphere: 2" writes entry 2 and nothing else.
        // The length test matters because setConductivities can leave fewer entries than there
        // were when the parameters were registered.
        for (int shell = 0; shell < 4; ++shell)
            if (name == conductivityName + std::to_string(shell) && shell < static_cast<int>(m_Conductivities.length()))
                m_Conductivities[shell] = value;
    }
    return true;
}

void DV_SIM_SimulatorEEGSpheres_c::computeGainMatrix(int numberOfDipoles, const CON_Matrix_t<double>& positions,
                                                     const CON_Matrix_t<double>& directions,
                                                     CON_Matrix_t<double>& gain)
{
    const int n = numberOfDipoles;
    const int d = DV_SIM_directionCount(directions);
    const int E = m_EEGSensors.getNumberEEGElectrodes();
    DV_SIM_resetGain(gain, E, d * n);
    if (d == 0 || n <= 0 || E == 0) return;
    // Checked before the vectors are indexed: the padding below needs non-empty vectors and the
    // centre needs its three entries.
    if (!isValidSimulator()) {
        gain.clear();
        fail("The sphere model needs 1 to 4 decreasing radii, 1 to 4 positive conductivities and a centre.");
    }

    double sigma[4], R[4];
    extendToFourShells(m_Conductivities, sigma);
    extendToFourShells(m_Radii, R);
    const double centre[3] = {m_Center[0], m_Center[1], m_Center[2]};

    // Electrodes moved along their direction onto the outer sphere.
    std::vector<double> electrodes(3 * static_cast<size_t>(E));
    for (int e = 0; e < E; ++e) {
        const CON_Vector_t<double> p = m_EEGSensors.getEEGElectrodePosition(e);
        double s[3] = {p[0] - centre[0], p[1] - centre[1], p[2] - centre[2]};
        const double length = std::sqrt(dot3(s, s));
        if (!(length > 0.0)) {
            gain.clear();
            fail("An electrode lies at the centre of the spheres.");
        }
        // Scaling by R[0] / length keeps the direction and changes the distance. With R[0] = 100,
        // an electrode at (0, 0, 50) from the centre is doubled to (0, 0, 100). The stored
        // coordinates are relative to the centre, as the dipole positions are below.
        for (int c = 0; c < 3; ++c) electrodes[3 * e + c] = s[c] * R[0] / length;
    }

    // Blocks of dipoles on the worker threads, each thread with its own series terms and
    // potentials.
    struct Scratch {
        // F and G are filled once per dipole and reused for its electrodes; V holds three
        // potentials per electrode. Sharing them between threads would mix the values of different
        // dipoles.
        std::array<double, DV_SIM_maxSeriesTerms> F, G;
        std::vector<double> V;
        CON_Vector_t<double> cart{3, 0.0}, spherical{3, 0.0};
    };
    const unsigned threads = DV_SIM_gainThreads(n);
    std::vector<Scratch> scratch(threads);
    DV_SIM_gainInBlocks(n, E, d, threads, gain, [&](int first, int count, DV_SIM_DipoleBlock& block, unsigned thread) {
        Scratch& s = scratch[thread];
        std::vector<double>& V = s.V;
        CON_Vector_t<double>& cart = s.cart;
        CON_Vector_t<double>& spherical = s.spherical;
        V.resize(3 * static_cast<size_t>(E));
        for (int slot = 0; slot < count; ++slot) {
            const int j = first + slot;
            for (int c = 0; c < 3; ++c) cart[c] = positions[c][j] - centre[c];
            Cart2Sphere(cart, spherical);
            // The distance and the sines and cosines are taken out here because the electrode loop
            // reuses cart and spherical and overwrites them.
            const double r0 = spherical[0], st = std::sin(spherical[1]), ct = std::cos(spherical[1]);
            const double sp = std::sin(spherical[2]), cp = std::cos(spherical[2]);
            // The dipole's frame: e_theta, e_phi, e_r as x, y and z axes.
            const double frame[3][3] = {{cp * ct, sp * ct, -st}, {-sp, cp, 0.0}, {cp * st, sp * st, ct}};

            // The series coefficients depend only on the (clamped) distance: once per dipole.
            double rho = r0 < 1e-10 ? 1e-10 : r0;
            // Keeps the dipole strictly inside the innermost sphere, where the series is
            // evaluated, and the lower bound keeps the distance above zero. With R[3] = 80, a
            // dipole at 80 or beyond is treated as lying at 79.992. Only the distance is clamped;
            // the frame keeps the dipole's true direction.
            if (rho / R[3] > 0.9999) rho = 0.9999 * R[3];
            // sigma is passed for both the radial and the tangential conductivity, which makes the
            // shells isotropic. computeEEGFourLayerSphere accepts the two separately.
            const int N = DV_SIM_sphereSeriesCoefficients(rho, sigma, sigma, R, s.F.data(), s.G.data());

            for (int e = 0; e < E; ++e) {
                const double* electrode = &electrodes[3 * e];
                // The rows of frame are orthonormal, so dot products with them turn the electrode
                // into the dipole's frame, where the dipole sits on the z axis. For a dipole with
                // both angles zero the frame is the identity.
                for (int c = 0; c < 3; ++c) cart[c] = dot3(electrode, frame[c]);
                Cart2Sphere(cart, spherical);
                DV_SIM_sphereSeriesPotentials(s.F.data(), s.G.data(), N, rho, spherical[1], spherical[2], &V[3 * e]);
            }
            for (int k = 0; k < d; ++k) {
                double q[3];
                DV_SIM_direction(directions, n, k, j, q);
                const double local[3] = {dot3(q, frame[0]), dot3(q, frame[1]), dot3(q, frame[2])};
                double* out = block.column(slot, k);
                double mean = 0.0;
                for (int e = 0; e < E; ++e) {
                    // Potentials are linear in the moment, so the direction is turned into the
                    // same frame and weights the three unit-dipole potentials. A local direction
                    // of (0, 0, 2) gives 2 * V[3 * e + 2]. This spares a new series for each
                    // direction.
                    out[e] = dot3(local, &V[3 * e]);
                    mean += out[e];
                }
                // Average reference: the column sums to zero over the electrodes.
                mean /= E;
                // Needs a second pass because the mean is known only after the last electrode.
                // Potentials 1, 2 and 6 have mean 3 and become -2, -1 and 3.
                for (int e = 0; e < E; ++e) out[e] -= mean;
            }
        }
    });
}

void DV_SIM_SimulatorEEGSpheres_c::computeEEGFourLayerSphere(double theta, double phi, double r0, double* radial,
                                                             double* tangential, double* radii,
                                                             CON_Vector_t<double>& out)
{
    std::array<double, DV_SIM_maxSeriesTerms> F, G;
    const int N = DV_SIM_sphereSeriesCoefficients(r0, radial, tangential, radii, F.data(), G.data());
    double V[3];
    DV_SIM_sphereSeriesPotentials(F.data(), G.data(), N, r0, theta, phi, V);
    // The entries are written by index with no allocation here, so out must arrive with three
    // entries. r0 goes to the series as given, without the clamping that computeGainMatrix
    // applies.
    for (int c = 0; c < 3; ++c) out[c] = V[c];
}

bool DV_SIM_SimulatorEEGSpheres_c::getRadii(CON_Vector_t<double>& out) const
{
    return DV_SIM_copyChecked(m_Radii.length() > 0, m_Radii, out);
}

bool DV_SIM_SimulatorEEGSpheres_c::getConductivities(CON_Vector_t<double>& out) const
{
    return DV_SIM_copyChecked(m_Conductivities.length() > 0, m_Conductivities, out);
}

bool DV_SIM_SimulatorEEGSpheres_c::setRadii(CON_Vector_t<double>& radii)
{
    // Only the number of entries is tested. Order and sign are left to isValidSimulator, so a
    // vector accepted here can still make the next gain computation throw.
    return DV_SIM_copyChecked(holdsOneToFour(radii), radii, m_Radii);
}

bool DV_SIM_SimulatorEEGSpheres_c::setConductivities(CON_Vector_t<double>& conductivities)
{
    return DV_SIM_copyChecked(holdsOneToFour(conductivities), conductivities, m_Conductivities);
}

bool DV_SIM_SimulatorEEGSpheres_c::getCenter(CON_Vector_t<double>& out) const
{
    return DV_SIM_copyChecked(m_Center.length() == 3, m_Center, out);
}

bool DV_SIM_SimulatorEEGSpheres_c::setCenter(CON_Vector_t<double>& center)
{
    return DV_SIM_copyChecked(center.length() == 3, center, m_Center);
}

double DV_SIM_SimulatorEEGSpheres_c::plgndr(int l, int m, double x)
{
    if (m < 0 || m > l || std::fabs(x) > 1.0) return 0.0;
    double pmm = 1.0; // P_m^m = (-1)^m (2m - 1)!! (1 - x^2)^(m/2)
    // The factored form loses less precision near |x| = 1 than 1 - x * x would.
    const double root = std::sqrt((1.0 - x) * (1.0 + x));
    // Multiplies in one odd factor and one root per step. For m = 2 and x = 0.6 the root is 0.8,
    // and pmm goes from 1 to -0.8 to 1.92.
    for (int i = 1, odd = 1; i <= m; ++i, odd += 2) pmm *= -odd * root;
    if (l == m) return pmm;
    double pmm1 = x * (2 * m + 1) * pmm;
    for (int ll = m + 2; ll <= l; ++ll) {
        // Climbs in degree at fixed order from the two values before it. For l = 2, m = 0, x = 0.5
        // it starts with pmm = 1 and pmm1 = 0.5 and gives (0.5 * 3 * 0.5 - 1) / 2 = -0.125. When l
        // is m + 1 the loop does not run and the starting pmm1 is the result.
        const double pll = (x * (2 * ll - 1) * pmm1 - (ll + m - 1) * pmm) / (ll - m);
        pmm = pmm1;
        pmm1 = pll;
    }
    return pmm1;
}
