// Writes sample files of the legacy writers into the folder given as argument, for the
// independent check with numpy and scipy (legacy_files_check.py): an influence-matrix
// file, an eigenvector file, a result file and the direct-access equation-system pair.
#include "toolbox/simulator/fem/legacy/FEL_LegacyFiles.h"
#include "toolbox/simulator/fem/legacy/FEL_LegacyRecords.h"
#include "toolbox/simulator/fem/kernel/FEK_Kernel.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2) return 2;
    const std::string folder = argv[1];
    auto field = [&](const std::string& name) {
        std::string text = folder + "/" + name;
        text.resize(80, ' ');
        return text;
    };
    std::FILE* quiet = std::freopen("/dev/null", "w", stdout);
    (void)quiet;
    // Influence matrix: 5 rows (3 EEG), 4 influence nodes, 2 directions; value r + 10 j + 100 d.
    const int32_t r = 5, q = 4, k = 2, g = 3;
    meg1_.electrodes = 3;
    std::vector<double> matrix;
    for (int d = 0; d < k; ++d)
        for (int j = 0; j < q; ++j)
            for (int i = 0; i < r; ++i) matrix.push_back(i + 10.0 * j + 100.0 * d);
    const std::vector<int32_t> eeg{7, 8, 9}, infl{11, 12, 13, 14};
    const std::vector<double> geometry{0.5, 1.5, 2.5};
    fek::setFileName(13, folder + "/influence.mat");
    wrimat_(eeg.data(), infl.data(), matrix.data(), geometry.data(), &r, &g, &q, &k);
    // Eigenvectors of the first package: 2 pairs of 3 nodes.
    geo1_.nodes = 3;
    fel::word<int32_t>(laso_, 9) = 2;
    fel::word<int32_t>(laso_, 14) = 2;
    fel::word<int32_t>(laso_, 15) = 2;
    fek::setFileName(31, folder + "/eigen.info");
    fek::setFileName(32, folder + "/eigen.bin");
    const std::vector<double> table{1.25, 2.5, 0.001, 0.002}, vectors{1, 2, 3, 4, 5, 6};
    const std::vector<int32_t> index{1, 2};
    wrieig_(table.data(), vectors.data(), table.data(), vectors.data(), index.data());
    // Result file: 501 values in column 1 of 2.
    const int32_t n = 501, c = 2, count2 = 3, count3 = 4;
    const std::string result = field("result.erg");
    creerg_(result.data(), &n, &count2, &count3, "data", &c, 80, 4);
    std::vector<double> values(n);
    for (int32_t i = 0; i < n; ++i) values[static_cast<size_t>(i)] = 0.5 * i;
    const int32_t one = 1;
    wrispa_(result.data(), values.data(), &n, &one, "x", 80, 1);
    // Equation system: 3 nodes, 5 entries.
    geo1_.unsymmetricEntries = 5;
    const std::vector<int32_t> iu{1, 3, 5, 6}, ju{1, 2, 2, 1, 3};
    const std::vector<double> au{4, -1, 5, -1, 6}, nb{-1, 2, -3}, x{0.5, 1.5, 2.5};
    const std::string sys = field("system.amg"), sol = field("solution.amg");
    amgsav_(sys.data(), sol.data(), iu.data(), ju.data(), au.data(), nb.data(), x.data(), 80, 80);
    return 0;
}
