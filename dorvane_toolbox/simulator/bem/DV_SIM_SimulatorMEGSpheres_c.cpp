/*
 * Computes the gain of magnetic channels with the closed-form field of a current dipole in a
 * spherically symmetric conductor, which already includes the volume currents and needs no
 * conductivities. computeGainMatrix first asks channelPoints for the coil integration points
 * relative to the sphere centre; that set is kept under a mutex and reused while coils, channel
 * count and centre stay the same. Worker threads then sum the flux over the points of each channel
 * for their blocks of dipoles, and a correction matrix that is not the identity is multiplied on
 * at the end.
 */
#include "dorvane_toolbox/simulator/bem/DV_SIM_SimulatorMEGSpheres_c.h"

#include "dorvane_toolbox/simulator/bem/DV_SIM_BlockThreads.h"
#include "dorvane_toolbox/simulator/bem/DV_SIM_CopyChecked.h"
#include "dorvane_toolbox/simulator/bem/DV_SIM_GainLayout.h"
#include "dorvane_toolbox/simulator/bem/DV_SIM_MEGCoilPoints.h"
#include "toolbox/utilities/Error.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Equal to 4 pi times 1e-7, so dividing by fourPi leaves the factor 1e-7.
constexpr double mu0 = 1.2566370614359173e-06;
constexpr double fourPi = 12.566370614359172;

// Geometry is held in single precision; the field terms and the sums over points are accumulated
// in double.
struct Vec3f {
    float x, y, z;
};

float dotf(const Vec3f& a, const Vec3f& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3f minus(const Vec3f& a, const Vec3f& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3f crossf(const Vec3f& a, const Vec3f& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
/// Length in single precision; 0 when the squared length is at most 1e-36.
float lengthf(const Vec3f& v)
{
    const float s = dotf(v, v);
    // The result is either 0 or greater than about 1e-18, so the 1e-35 tests in computeGainMatrix
    // catch exactly the vectors that were set to zero here.
    return s > 1e-36f ? std::sqrt(s) : 0.0f;
}

/// One integration point of one coil of a channel: its position relative to the centre,
/// the coil normal and the factor area x windings x weight.
struct FluxPoint {
    Vec3f r;
    double normal[3];
    double factor;
};

} // namespace

// One gathered set of points together with the inputs it was made from. It is handed out as a
// pointer to const and replaced as a whole, so workers can read it without a lock.
struct DV_SIM_SimulatorMEGSpheres_c::ChannelPoints {
    /// The coil records the points come from, held so that they stay the ones compared.
    std::shared_ptr<const std::vector<anCoil_s>> coils;
    int channels = 0;
    double centre[3] = {0.0, 0.0, 0.0};
    /// Channel c owns points[first[c]] ... points[first[c + 1] - 1].
    std::vector<FluxPoint> points;
    // Holds one entry more than there are channels, because the end of channel c is read from
    // first[c + 1].
    std::vector<size_t> first;
    bool identityCorrection = false;
};

std::shared_ptr<const DV_SIM_SimulatorMEGSpheres_c::ChannelPoints>
DV_SIM_SimulatorMEGSpheres_c::channelPoints(const double centre[3])
{
    const anMEGSensorConfiguration_c& sensors = m_MEGSensors;
    const int M = sensors.getNumberOfChannels();
    {
        std::lock_guard<std::mutex> lock(m_ChannelPointsLock);
        const ChannelPoints* kept = m_ChannelPoints.get();
        // Coils are compared by pointer, not by content, and the centre by exact equality. Holding
        // the pointer in the kept set prevents its address from being reused by other coil
        // records, which would look like a match.
        if (kept && kept->coils == sensors.m_Coils && kept->channels == M && kept->centre[0] == centre[0] &&
            kept->centre[1] == centre[1] && kept->centre[2] == centre[2])
            return m_ChannelPoints;
    }
    // Gathering runs without the lock. Two threads that both find no match each build a complete
    // set, and the one stored last is kept.
    auto gathered = std::make_shared<ChannelPoints>();
    gathered->coils = sensors.m_Coils;
    gathered->channels = M;
    for (int k = 0; k < 3; ++k) gathered->centre[k] = centre[k];
    const DV_SIM_MEGCoilPoints coilPoints(sensors);
    gathered->first = coilPoints.first;
    for (const DV_SIM_MEGCoilPoints::Point& p : coilPoints.points) {
        FluxPoint fp;
        // The centre is subtracted in double before narrowing, so a large common offset does not
        // use up the few digits of a float.
        fp.r = {static_cast<float>(p.r[0] - centre[0]), static_cast<float>(p.r[1] - centre[1]),
                static_cast<float>(p.r[2] - centre[2])};
        for (int k = 0; k < 3; ++k) fp.normal[k] = p.normal[k];
        fp.factor = p.factor;
        gathered->points.push_back(fp);
    }
    const CON_Matrix_t<double>& correction = sensors.correctionMatrix();
    gathered->identityCorrection = correction.height() == static_cast<unsigned>(M) &&
                                   correction.length() == static_cast<unsigned>(M) && DV_SIM_isIdentity(correction);

    // The lock covers just the exchange. A computation still using the former set holds its own
    // shared pointer, which keeps that set alive.
    std::lock_guard<std::mutex> lock(m_ChannelPointsLock);
    m_ChannelPoints = gathered;
    return gathered;
}

DV_SIM_SimulatorMEGSpheres_c::DV_SIM_SimulatorMEGSpheres_c(anMEGSensorConfiguration_c& sensors,
                                                           CON_Vector_t<double>& center)
    : m_MEGSensors(sensors), m_Center(center)
{
    m_Parameters.clear();
}

void DV_SIM_SimulatorMEGSpheres_c::computeGainMatrix(int numberOfDipoles, const CON_Matrix_t<double>& positions,
                                                     const CON_Matrix_t<double>& directions,
                                                     CON_Matrix_t<double>& gain)
{
    const int n = numberOfDipoles;
    const int d = DV_SIM_directionCount(directions);
    const int M = m_MEGSensors.getNumberOfChannels();
    DV_SIM_resetGain(gain, M, d * n);
    if (d == 0 || n <= 0 || M == 0) return;
    if (!isValidSimulator())
        throw Error("DV_SIM_SimulatorMEGSpheres_c::computeGainMatrix", "The sphere centre needs three entries.",
                    wq_error_wrongmodel);
    const double centre[3] = {m_Center[0], m_Center[1], m_Center[2]};
    // This local pointer keeps the points alive for the workers, even if another call with a
    // different centre replaces the kept set meanwhile.
    const std::shared_ptr<const ChannelPoints> channels = channelPoints(centre);
    std::vector<double> weberToTesla(static_cast<size_t>(M));
    for (int c = 0; c < M; ++c) weberToTesla[c] = m_MEGSensors.WeberToTesla(c);

    // Blocks of dipoles on the worker threads, each thread with its own sums and moments.
    const unsigned threads = DV_SIM_gainThreads(n);
    std::vector<std::vector<double>> sumsOf(threads, std::vector<double>(static_cast<size_t>(d)));
    std::vector<std::vector<Vec3f>> momentsOf(threads, std::vector<Vec3f>(static_cast<size_t>(d)));
    DV_SIM_gainInBlocks(n, M, d, threads, gain, [&](int first, int count, DV_SIM_DipoleBlock& block, unsigned thread) {
        std::vector<double>& sums = sumsOf[thread];
        std::vector<Vec3f>& moments = momentsOf[thread];
        for (int slot = 0; slot < count; ++slot) {
            const int j = first + slot;
            const Vec3f r0 = {static_cast<float>(positions[0][j] - centre[0]),
                              static_cast<float>(positions[1][j] - centre[1]),
                              static_cast<float>(positions[2][j] - centre[2])};
            for (int k = 0; k < d; ++k) {
                double q[3];
                DV_SIM_direction(directions, n, k, j, q);
                // q x r0 does not depend on the channel, so it is formed once per dipole and
                // direction. Direction (1, 0, 0) at r0 = (0, 0, 0.05) gives (0, -0.05, 0). A
                // direction along r0, or a dipole at the centre, gives zero and thus no field
                // outside the sphere.
                moments[k] =
                    crossf({static_cast<float>(q[0]), static_cast<float>(q[1]), static_cast<float>(q[2])}, r0);
            }
            for (int c = 0; c < M; ++c) {
                // The sums belong to one channel and are reused for the next, so they restart at
                // zero.
                std::fill(sums.begin(), sums.end(), 0.0);
                for (size_t i = channels->first[c]; i < channels->first[c + 1]; ++i) {
                    const FluxPoint& p = channels->points[i];
                    const Vec3f a = minus(p.r, r0);
                    const float rho = lengthf(p.r), alpha = lengthf(a);
                    // Both lengths are divisors in the terms below.
                    if (rho < 1e-35f || alpha < 1e-35f)
                        throw Error("DV_SIM_SimulatorMEGSpheres_c::computeGainMatrix",
                                    "An integration point lies at the sphere centre or at a dipole.",
                                    wq_error_wrongmodel);
                    // F and its gradient depend on the point and the dipole position but not on
                    // the direction. For p.r = (0, 0, 2) and r0 = (0, 0, 1), rho = 2, alpha = 1
                    // and both dot products are 2, so F = (4 + 2 - 2) * 1 = 4, cr = 8.5, c0 = 7
                    // and the z gradient is 8.5 * 2 - 7 = 10. F stays positive while the point is
                    // farther from the centre than the dipole.
                    const double ar = dotf(a, p.r), r0r = dotf(r0, p.r);
                    const double F =
                        (static_cast<double>(rho) * rho + static_cast<double>(rho) * alpha - r0r) * alpha;
                    const double cr = static_cast<double>(alpha) * alpha / rho + ar / alpha + 2.0 * alpha + 2.0 * rho;
                    const double c0 = alpha + 2.0 * rho + ar / alpha;
                    const double gradF[3] = {cr * p.r.x - c0 * r0.x, cr * p.r.y - c0 * r0.y, cr * p.r.z - c0 * r0.z};
                    const double scale = mu0 / (F * fourPi * F);
                    const double gradFn = gradF[0] * p.normal[0] + gradF[1] * p.normal[1] + gradF[2] * p.normal[2];
                    for (int k = 0; k < d; ++k) {
                        const Vec3f& u = moments[k];
                        const double ur = dotf(u, p.r);
                        const double un = u.x * p.normal[0] + u.y * p.normal[1] + u.z * p.normal[2];
                        // Field component along the coil normal times the point's factor. With F =
                        // 4, u = (0, 1, 0), normal (0, 1, 0) and the point on the z axis, ur is 0
                        // and the field is 1e-7 / 16 * 4 = 2.5e-8.
                        sums[k] += scale * (F * un - ur * gradFn) * p.factor;
                    }
                }
                // The sum is a flux; the channel's factor turns it into a field.
                for (int k = 0; k < d; ++k) block.column(slot, k)[c] = sums[k] / weberToTesla[c];
            }
        }
    });
    // The product with an identity correction would only copy the gain.
    if (channels->identityCorrection) return;
    const CON_Matrix_t<double>& correction = m_MEGSensors.correctionMatrix();
    // The product reads the whole gain for its rows, so it goes into a separate matrix that is
    // then moved into gain.
    CON_Matrix_t<double> corrected;
    CON_Matrix_t<double>::multiply(correction, gain, corrected);
    gain = std::move(corrected);
}

bool DV_SIM_SimulatorMEGSpheres_c::getCenter(CON_Vector_t<double>& out) const
{
    return DV_SIM_copyChecked(m_Center.length() == 3, m_Center, out);
}

bool DV_SIM_SimulatorMEGSpheres_c::setCenter(CON_Vector_t<double>& center)
{
    // Asks for exactly three entries, the number computeGainMatrix reads. A new centre no longer
    // matches the kept points, so the next computation gathers them again.
    return DV_SIM_copyChecked(center.length() == 3, center, m_Center);
}
