// The FEM simulator against the analytic sphere series of the same shells: radial and
// tangential dipoles at eccentricities 0.5 and 0.9 of the inner radius, compared at the
// mesh electrodes (the series takes them moved radially onto the outer sphere).
#ifndef FEM_SIMULATOR_TESTS_SERIESCOMPARISON_H
#define FEM_SIMULATOR_TESTS_SERIESCOMPARISON_H

#include "toolbox/simulator/fem/simulator/tests/SimulatorTestSupport.h"

#include "dorvane_toolbox/simulator/bem/DV_SIM_SimulatorEEGSpheres_c.h"

#include <ostream>
#include <string>
#include <vector>

struct SeriesComparison {
    std::string kind;  // "radial" or "tangential"
    double eccentricity;
    double rdm, mag;
};

/// The four cases for the model. With dump, the shells, electrodes, dipoles and both
/// potential sets go there as text for outside checks.
inline std::vector<SeriesComparison> compareWithSeries(SphereModel& model, std::ostream* dump = nullptr)
{
    const SphereShells& shells = model.shells;
    if (dump) {
        *dump << "radii";
        for (double r : shells.radii) *dump << ' ' << r / 1000.0;
        *dump << "\nshells";
        for (double s : shells.sigma) *dump << ' ' << s;
        *dump << '\n';
    }
    anEEGSensorConfiguration_c mesh = model.meshElectrodes();
    anEEGSensorConfiguration_c onSphere;
    for (int i = 0; i < mesh.getNumberEEGElectrodes(); ++i) {
        CON_Vector_t<double> p = mesh.getEEGElectrodePosition(i);
        const double r = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        if (dump) *dump << "electrode " << p[0] << ' ' << p[1] << ' ' << p[2] << '\n';
        for (int c = 0; c < 3; ++c) p[c] *= shells.radii[0] / 1000.0 / r;
        onSphere.addEEGElectrode(mesh.getElectrodeLabel(i), p);
    }
    CON_Vector_t<double> radii(4, 0.0), centre(3, 0.0), sigma(4, 0.0);
    for (int i = 0; i < 4; ++i) radii[i] = shells.radii[i] / 1000.0, sigma[i] = shells.sigma[i];
    DV_SIM_SimulatorEEGSpheres_c series(onSphere, radii, centre, sigma);

    std::vector<SeriesComparison> out;
    const double inner = shells.radii[3] / 1000.0;
    const double dir[3] = {0.36, 0.48, 0.8};  // unit, towards the electrodes
    const std::vector<std::vector<double>> moments = {{dir[0], dir[1], dir[2]}, {0.8, 0.0, -0.36}};
    for (double eccentricity : {0.5, 0.9}) {
        const std::vector<double> position = {dir[0] * eccentricity * inner, dir[1] * eccentricity * inner,
                                              dir[2] * eccentricity * inner};
        for (size_t m = 0; m < moments.size(); ++m) {
            const CON_Matrix_t<double> fem = model.gain({position}, {moments[m]});
            CON_Matrix_t<double> p(3, 1, 0.0), q(3, 1, 0.0), reference;
            for (int c = 0; c < 3; ++c) p[c][0] = position[c], q[c][0] = moments[m][c];
            series.computeGainMatrix(1, p, q, reference);
            const std::vector<double> a = column(fem, 0), b = column(reference, 0);
            out.push_back({m == 0 ? "radial" : "tangential", eccentricity, rdm(a, b), mag(a, b)});
            if (!dump) continue;
            *dump << "dipole " << position[0] << ' ' << position[1] << ' ' << position[2] << ' ' << moments[m][0]
                  << ' ' << moments[m][1] << ' ' << moments[m][2] << '\n';
            for (size_t e = 0; e < a.size(); ++e) *dump << "potential " << a[e] << ' ' << b[e] << '\n';
        }
    }
    return out;
}

#endif
