// Test and benchmark helper: icospheres (12, 42, 162, 642, 2562 ... vertices) with their
// triangles running counterclockwise as seen from inside, loading a set of nested
// spheres into the BEM program's state, vertex electrodes and the factored system.
// Not part of the library.
#pragma once

#include "bem_program/bem_lu.h"
#include "bem_program/bem_matrix.h"
#include "bem_program/tesdak_state.h"
#include "bem_program/tesdak_storage.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tesdak_test {

struct Mesh {
    std::vector<std::array<double, 3>> v;  // unit sphere
    std::vector<std::array<int, 3>> t;     // 0-based, counterclockwise seen from inside
};

inline Mesh icosphere(int vertices)
{
    const double p = (1.0 + std::sqrt(5.0)) / 2.0;
    Mesh m;
    double raw[12][3] = {{-1, p, 0}, {1, p, 0}, {-1, -p, 0}, {1, -p, 0}, {0, -1, p}, {0, 1, p},
                         {0, -1, -p}, {0, 1, -p}, {p, 0, -1}, {p, 0, 1}, {-p, 0, -1}, {-p, 0, 1}};
    for (auto& r : raw) {
        double l = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
        m.v.push_back({r[0] / l, r[1] / l, r[2] / l});
    }
    // Counterclockwise seen from outside; reversed at the end.
    m.t = {{0, 11, 5}, {0, 5, 1}, {0, 1, 7}, {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
           {11, 10, 2}, {10, 7, 6}, {7, 1, 8}, {3, 9, 4}, {3, 4, 2}, {3, 2, 6}, {3, 6, 8},
           {3, 8, 9}, {4, 9, 5}, {2, 4, 11}, {6, 2, 10}, {8, 6, 7}, {9, 8, 1}};
    while (static_cast<int>(m.v.size()) < vertices) {
        std::map<std::pair<int, int>, int> mid;
        auto midpoint = [&](int a, int b) {
            auto key = std::make_pair(a < b ? a : b, a < b ? b : a);
            auto it = mid.find(key);
            if (it != mid.end()) return it->second;
            std::array<double, 3> c;
            for (int q = 0; q < 3; ++q) c[q] = m.v[a][q] + m.v[b][q];
            double l = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
            for (int q = 0; q < 3; ++q) c[q] /= l;
            m.v.push_back(c);
            return mid[key] = static_cast<int>(m.v.size()) - 1;
        };
        std::vector<std::array<int, 3>> next;
        for (auto& f : m.t) {
            int a = midpoint(f[0], f[1]), b = midpoint(f[1], f[2]), c = midpoint(f[2], f[0]);
            next.push_back({f[0], a, c});
            next.push_back({f[1], b, a});
            next.push_back({f[2], c, b});
            next.push_back({a, b, c});
        }
        m.t = next;
    }
    for (auto& f : m.t) std::swap(f[1], f[2]);
    return m;
}

/// Fills one interface record from a mesh scaled by radius and shifted by centre (both in
/// the model's length unit); sigmaIn in the run's conductivity unit.
inline void setInterface(int k, const Mesh& m, double radius, const char* name, float sigmaIn,
                         const double* centre = nullptr, bool reversed = false)
{
    using namespace tesdak;
    interface_rec& s = geo[k];
    std::snprintf(s.name, sizeof s.name, "%s", name);
    s.nvert = static_cast<int>(m.v.size());
    s.ntri = static_cast<int>(m.t.size());
    s.vert = static_cast<float*>(std::malloc(sizeof(float) * 3 * m.v.size()));
    s.tri = static_cast<int*>(std::malloc(sizeof(int) * 3 * m.t.size()));
    for (size_t i = 0; i < m.v.size(); ++i)
        for (int q = 0; q < 3; ++q)
            s.vert[3 * i + q] = static_cast<float>(radius * m.v[i][q] + (centre ? centre[q] : 0.0));
    for (size_t i = 0; i < m.t.size(); ++i) {
        s.tri[3 * i] = m.t[i][0];
        s.tri[3 * i + 1] = reversed ? m.t[i][2] : m.t[i][1];
        s.tri[3 * i + 2] = reversed ? m.t[i][1] : m.t[i][2];
    }
    s.sigma_in = sigmaIn;
}

/// Releases the interface arrays and resets the state.
inline void clearModel()
{
    using namespace tesdak;
    for (int k = 0; k < kMaxInterfaces; ++k) {
        std::free(geo[k].vert);
        std::free(geo[k].tri);
    }
    reset_state();
}

/// Totals after the interfaces were set.
inline void finishGeometry(int n)
{
    using namespace tesdak;
    ngeo = n;
    totpnt = totdhk = 0;
    for (int k = 0; k < n; ++k) {
        totpnt += geo[k].nvert;
        totdhk += geo[k].ntri;
    }
}

/// Vertices 1..count (global numbers) as electrodes.
inline void vertexElectrodes(int count)
{
    using namespace tesdak;
    nel = count;
    elec_vertex = 1;
    el = static_cast<elec_rec*>(std::calloc(static_cast<size_t>(nel) + 1, sizeof(elec_rec)));
    for (int e = 1; e <= nel; ++e) el[e].tri = e;
}

/// b built and LU-factored (iso_b too when there is an isolated-source interface); the
/// countdowns go to standard output.
inline void factoredSystem()
{
    using namespace tesdak;
    b = matrix(1, totpnt, 1, totpnt);
    b_matrix();
    float condition;
    ludec(b, totpnt, &condition);
    if (iso_sur != -1) ludec(iso_b, iso_totpnt, &condition);
}

}  // namespace tesdak_test
