// The five MEG files of the FEM simulator for a set of square coils around the sphere
// model, and the same coils as a sensor set of the MEG sphere simulator.
//
// Coil types (in the coil's own frame, loops at constant z, counter-clockwise seen from +z):
// a magnetometer (one loop of side `side` mm at z = 0) and an axial gradiometer (that loop
// and a second one `baseline` mm further along +z wound the other way). A channel places its
// type's coil with its 4 x 4 matrix: local z along the channel's normal, origin at its
// centre (mm). Type factors are 1, so the FEM channel value is the mean field over a loop
// (T); the sphere sensor set gives the same with Gauss points over each loop.
#ifndef TESTSUPPORT_MEGCOILFILES_H
#define TESTSUPPORT_MEGCOILFILES_H

#include "toolbox/framework/anMEGSensorConfiguration_c.h"
#include "testsupport/GaussLegendre.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

struct MegChannelSpec {
    bool gradiometer;
    std::array<double, 3> centre;  // mm
    std::array<double, 3> normal;  // unit
};

struct MegCoilFiles {
    std::vector<MegChannelSpec> channels;
    double side = 20.0, baseline = 40.0;  // mm
    int barsPerSide = 4;

    /// meggeo.meg, megsys.meg, trameg.meg and trahed.meg in folder; dimension as declared
    /// in the geometry's control section; noCoilNodes declares an empty geometry.
    void write(const std::string& folder, int dimension = 3, bool noCoilNodes = false) const
    {
        std::vector<std::array<double, 3>> nodes;
        std::vector<std::array<int, 2>> bars;
        const int magnetometerLast = addLoop(nodes, bars, 0.0, false);
        addLoop(nodes, bars, 0.0, false);
        const int gradiometerLast = addLoop(nodes, bars, baseline, true);
        {
            std::ofstream out(folder + "/meggeo.meg");
            out << "MEG coils of the FEM simulator tests\nBOI - STEUERKARTE\n"
                << line("  ANZAHL DER KNOTEN             :%20d", noCoilNodes ? 0 : int(nodes.size()))
                << line("  ANZAHL DER ELEMENTE           :%20d", noCoilNodes ? 0 : int(bars.size()))
                << line("  GEOMETR. STRUKTUR - DIMENSION :%20d", dimension) << "EOI - STEUERKARTE\n";
            out << "BOI - KOORDINATENKARTE\n";
            for (size_t v = 0; v < nodes.size(); v += 2) {
                std::string card = format("  %12.6f%12.6f%12.6f", nodes[v][0], nodes[v][1], nodes[v][2]);
                if (v + 1 < nodes.size())
                    card += format("    %12.6f%12.6f%12.6f", nodes[v + 1][0], nodes[v + 1][1], nodes[v + 1][2]);
                out << card << "\n";
            }
            out << "EOI - KOORDINATENKARTE\nBOI - ELEMENTKNOTENKARTE\n";
            for (const auto& b : bars) out << format("  301:%6d%6d", b[0], b[1]) << "\n";
            out << "EOI - ELEMENTKNOTENKARTE\n";
        }
        {
            std::ofstream out(folder + "/megsys.meg");
            out << line("number of meg-channels: %5d", int(channels.size())) << line("number of meg-types   : %5d", 2)
                << line("number of meg-systems : %5d", 1)
                << line("typ/begin/end/factor  : %5d%5d%5d %12.4f", 1, 1, magnetometerLast, 1.0)
                << line("typ/begin/end/factor  : %5d%5d%5d %12.4f", 2, magnetometerLast + 1, gradiometerLast, 1.0);
            for (size_t c = 0; c < channels.size(); ++c)
                out << line("channel/typ/system: %5d%5d%5d", int(c + 1), channels[c].gradiometer ? 2 : 1, 1);
        }
        {
            std::ofstream out(folder + "/trameg.meg");
            for (size_t c = 0; c < channels.size(); ++c) writeMatrix(out, int(c + 1), placement(channels[c]));
        }
        {
            std::ofstream out(folder + "/trahed.meg");
            writeMatrix(out, 1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
        }
    }

    /// The same channels for the sphere simulator (m), points x points Gauss points a loop.
    anMEGSensorConfiguration_c sensorSet(int points = 6) const
    {
        std::vector<double> gx, gw;
        gaussLegendre(points, gx, gw);
        struct Coil {
            std::array<double, 3> centre, normal;
            int winding, channel;
        };
        std::vector<Coil> coils;
        for (size_t c = 0; c < channels.size(); ++c) {
            const MegChannelSpec& ch = channels[c];
            coils.push_back({ch.centre, ch.normal, 1, int(c)});
            if (ch.gradiometer) {
                std::array<double, 3> far;
                for (int i = 0; i < 3; ++i) far[i] = ch.centre[i] + baseline * ch.normal[i];
                coils.push_back({far, ch.normal, -1, int(c)});
            }
        }
        const int K = int(coils.size()), P = points * points, M = int(channels.size());
        const double area = side * side * 1e-6;
        CON_Matrix_t<double> channelCoil(M, K, 0.0), correction, positions(K, 3, 0.0), normals(K, 3, 0.0),
            integration(K * P, 3, 0.0), weights(K, P, 0.0), circleNormals, polygonPoints;
        CON_Vector_t<double> areas(K, area), w2t(M, area), radii;
        CON_Vector_t<int> windings(K, 1), perCoil(K, P), polygonCoil;
        CON_Matrix_t<int> polygons;
        for (int k = 0; k < K; ++k) {
            const Coil& coil = coils[size_t(k)];
            channelCoil[coil.channel][k] = 1.0;
            windings[k] = coil.winding;
            const std::array<double, 16> A = frame(coil.centre, coil.normal);
            for (int i = 0; i < 3; ++i) {
                positions[k][i] = coil.centre[i] / 1000.0;
                normals[k][i] = coil.normal[i];
            }
            for (int a = 0; a < points; ++a)
                for (int b = 0; b < points; ++b) {
                    const double u = 0.5 * side * gx[size_t(a)], v = 0.5 * side * gx[size_t(b)];
                    const int p = a * points + b;
                    for (int i = 0; i < 3; ++i)
                        integration[k * P + p][i] = (A[4 * i] * u + A[4 * i + 1] * v + A[4 * i + 3]) / 1000.0;
                    weights[k][p] = 0.25 * gw[size_t(a)] * gw[size_t(b)];
                }
        }
        anMEGSensorConfiguration_c set;
        set.setMatrices(channelCoil, correction, positions, normals, areas, windings, polygons, perCoil, integration,
                        weights, radii, circleNormals, w2t, polygonPoints, polygonCoil);
        return set;
    }

    /// count channels on a ring of radius 110 mm at height z mm, normals pointing outwards
    /// in the ring's plane; every second channel a gradiometer.
    static std::vector<MegChannelSpec> ring(int count, double z = 20.0)
    {
        std::vector<MegChannelSpec> out;
        for (int c = 0; c < count; ++c) {
            const double phi = 2.0 * M_PI * c / count;
            out.push_back({c % 2 == 1, {110.0 * std::cos(phi), 110.0 * std::sin(phi), z}, {std::cos(phi), std::sin(phi), 0.0}});
        }
        return out;
    }

    /// Local (coil) frame to head: columns x, y, z = normal, then the centre (row-major).
    static std::array<double, 16> frame(const std::array<double, 3>& centre, const std::array<double, 3>& n)
    {
        // x: perpendicular to n, from the axis least aligned with it.
        std::array<double, 3> a = std::fabs(n[0]) < 0.9 ? std::array<double, 3>{1, 0, 0} : std::array<double, 3>{0, 1, 0};
        const double an = a[0] * n[0] + a[1] * n[1] + a[2] * n[2];
        std::array<double, 3> x = {a[0] - an * n[0], a[1] - an * n[1], a[2] - an * n[2]};
        const double xl = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
        for (double& v : x) v /= xl;
        const std::array<double, 3> y = {n[1] * x[2] - n[2] * x[1], n[2] * x[0] - n[0] * x[2], n[0] * x[1] - n[1] * x[0]};
        return {x[0], y[0], n[0], centre[0], x[1], y[1], n[1], centre[1], x[2], y[2], n[2], centre[2], 0, 0, 0, 1};
    }

private:
    static std::string format(const char* f, double a, double b, double c)
    {
        char buffer[128];
        std::snprintf(buffer, sizeof buffer, f, a, b, c);
        return buffer;
    }
    static std::string format(const char* f, int a, int b)
    {
        char buffer[128];
        std::snprintf(buffer, sizeof buffer, f, a, b);
        return buffer;
    }
    template <class... Args>
    static std::string line(const char* f, Args... args)
    {
        char buffer[160];
        std::snprintf(buffer, sizeof buffer, f, args...);
        return std::string(buffer) + "\n";
    }

    /// One square loop at height z (1-based node numbers); the last element's number.
    int addLoop(std::vector<std::array<double, 3>>& nodes, std::vector<std::array<int, 2>>& bars, double z,
                bool clockwise) const
    {
        const double corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        std::vector<int> ring;
        for (int s = 0; s < 4; ++s)
            for (int k = 0; k < barsPerSide; ++k) {
                const double f = double(k) / barsPerSide;
                const double* a = corners[s];
                const double* b = corners[(s + 1) % 4];
                nodes.push_back({0.5 * side * (a[0] + f * (b[0] - a[0])), 0.5 * side * (a[1] + f * (b[1] - a[1])), z});
                ring.push_back(int(nodes.size()));
            }
        for (size_t k = 0; k < ring.size(); ++k) {
            const int a = ring[k], b = ring[(k + 1) % ring.size()];
            bars.push_back(clockwise ? std::array<int, 2>{b, a} : std::array<int, 2>{a, b});
        }
        return int(bars.size());
    }

    static std::array<double, 16> placement(const MegChannelSpec& c) { return frame(c.centre, c.normal); }

    static void writeMatrix(std::ofstream& out, int number, const std::array<double, 16>& m)
    {
        out << line("transformation matrix number: %5d", number);
        for (int r = 0; r < 4; ++r)
            out << line(" %12.6f%12.6f%12.6f%12.6f", m[size_t(4 * r)], m[size_t(4 * r + 1)], m[size_t(4 * r + 2)],
                        m[size_t(4 * r + 3)]);
    }
};

#endif
