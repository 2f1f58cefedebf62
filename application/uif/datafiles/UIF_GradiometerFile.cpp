// The Ezu gradiometer file and the coil model built from it.
#include "application/uif/datafiles/UIF_GradiometerFile.h"

#include "application/uif/datafiles/UIF_DataFileSupport.h"
#include "toolbox/fileio/FIL_IOEngine_c.h"
#include "toolbox/framework/anMEGSensorConfiguration_c.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <algorithm>
#include <array>
#include <vector>

// A gradiometer file becomes the matrices of a coil model, which handTo passes to the sensor
// configuration. uif_readGradiometerFile drives the work: readFile fills a Gradiometer with scaled
// tables, readMegMatrix loads an optional binary matrix, and buildMatching or buildDefault lays
// out one entry per coil instance. The builder also fills Frames, which transformOutlines needs
// next to place the coil outlines; the factor of weberToTesla comes last, from the finished areas.
// A step that fails notes its reason and ends the run, and model may then be partly filled.
void UIF_CoilModel::handTo(anMEGSensorConfiguration_c& sensors)
{
    sensors.setMatrices(matrix, ssp, points, directions, areas, windings, polygons, pointsPerCoil, integrationPoints,
                        weights, circleRadius, circleNormals, weberToTesla, polygonPoints, polygonCoilMatch);
}

// z follows the direction, x is given or derived, and y is the cross product of z and x. The
// direction (0, 0, 2) without a given axis yields z (0, 0, 1), x (1, 0, 0) and y (0, 1, 0).
bool uif_coilFrame(const double direction[3], const double* xAxis, double x[3], double y[3], double z[3])
{
    const double norm = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
    // Written as a negation so that a NaN length is refused along with 0; the three axes are then
    // left unset.
    if (!(norm > 0.0)) return false;
    for (int k = 0; k < 3; ++k) z[k] = direction[k] / norm;
    if (xAxis) {
        // A given axis is used as it stands, neither scaled nor turned. y has unit length when
        // that axis is a unit vector at right angles to the direction.
        for (int k = 0; k < 3; ++k) x[k] = xAxis[k];
    } else {
        double v[3] = {z[2], 0.0, -z[0]};
        // (z2, 0, -z0) is at right angles to z, but it vanishes for a direction along the second
        // axis. Then x is laid along the first axis, with the sign of z1; without this the
        // division below would be 0 / 0.
        if (z[0] == 0.0 && z[2] == 0.0) v[0] = z[1];
        const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        for (int k = 0; k < 3; ++k) x[k] = v[k] / length;
    }
    y[0] = z[1] * x[2] - z[2] * x[1];
    y[1] = z[2] * x[0] - z[0] * x[2];
    y[2] = z[0] * x[1] - z[1] * x[0];
    return true;
}

namespace {

/// Everything the file says, scaled to metres and square metres.
struct Gradiometer {
    // The counts size the tables below: n is read from NumberPositions=, NC from NumberCoils=, P
    // from NumberIntPoints=, D from NumberDirections= and K from NumberChannelParts=.
    int n = 0, NC = 1, P = 7, D = 0, K = 0;
    // weights is NC x P, positions n x 3, directions and xDirections D x 3, coilOffsets and areas
    // 1 x NC, intPoints P x 2 and correction n x n.
    CON_Matrix_t<double> weights, positions, directions, coilOffsets, xDirections, areas, intPoints, correction;
    // windings is 1 x NC. The two matching tables are n x K and number coils and directions from
    // 1.
    CON_Matrix_t<int> windings, dirMatching, coilMatching;
    // These tell a table that the file gave from one that is empty or stands at its default zeros.
    bool hasDirections = false, hasX = false, hasDirMatching = false, hasCoilMatching = false;
    // Coil outlines.
    int NPP = 0, U = 0, Q = 0, G = 0;
    // Set only when the outline tables and counts are all there; otherwise transformOutlines
    // leaves the model as it is.
    bool polygonsComplete = false;
    CON_Matrix_t<double> outlinePoints;
    long long fileBytes = 0;  // of the gradiometer file: what it can describe
    bool refused = false;     // a table the counts ask for is more than the file describes
};

/// Scale factor of a unit word under key; unchanged for a missing key or unknown word.
void readUnit(FIL_IOEngine_c& file, const char* key, const char* const words[3], const float factors[3], float& unit)
{
    char word[FIL_maxTextItem + 1] = {};
    if (!file.ReadItem(key, word, String) || std::strlen(word) > 99) return;
    for (int k = 0; k < 3; ++k)
        if (std::strcmp(word, words[k]) == 0) unit = factors[k];
}

/// Counts from the file and the tables they size are bounded, so that a count alone
/// (whose values default to zeros) cannot demand storage no sensor array needs.
constexpr int kMaxCount = 100000;
// At 8 bytes a value this limit is 400 MB for one table.
constexpr double kMaxElements = 5e7;

// The parameters are double so that a product such as 100000 x 100000, which does not fit a 32-bit
// int, is compared correctly.
bool withinLimit(double rows, double cols) { return rows * cols <= kMaxElements; }

/// rows x cols values of key; false (and zeros, unless zeroFill is off) when the key is
/// missing or short.
template <class T>
bool readMatrix(FIL_IOEngine_c& file, const char* key, int rows, int cols, CON_Matrix_t<T>& m, AllocType type,
                bool zeroFill = true)
{
    if (static_cast<long>(rows) * cols == 0) {  // an empty table is there when its key is
        m.allocate(rows, cols);
        return file.SearchItem(key);
    }
    // A successful ReadItem is not enough: the matrix must also have come back in the size asked
    // for.
    if (file.ReadItem(key, m, rows, cols, type) && m.height() == static_cast<unsigned>(rows) &&
        m.length() == static_cast<unsigned>(cols))
        return true;
    if (zeroFill) m.allocate(rows, cols);
    else m.clear();
    return false;
}

/// A table that the file gives in full, or else its default of zeros; a default larger
/// than the file (at least a small table) is refused instead of allocated, as no count
/// may ask for storage that the file does not describe: false with g.refused set and the
/// reason ("<counts> is more <what> than the N bytes of the file can describe (...)").
template <class T>
bool readTable(FIL_IOEngine_c& file, Gradiometer& g, const char* key, int rows, int cols, CON_Matrix_t<T>& m,
               AllocType type, const std::string& counts, const char* what, UIF_FailureNote& failure)
{
    // The zero fill is off so that a missing table is not allocated before its size has been
    // compared with the file.
    if (readMatrix(file, key, rows, cols, m, type, false)) return true;
    // In a file of 300 bytes a missing table of 10 x 7 = 70 values passes because of the floor of
    // 1024; in one of 5000 bytes a table of 1000 x 7 = 7000 is refused.
    const double described = std::max(static_cast<double>(g.fileBytes), 1024.0);
    if (static_cast<double>(rows) * cols <= described) {
        m.allocate(rows, cols);
        // The table now holds zeros. Callers must test g.refused to tell this result from a
        // refusal, where nothing was allocated.
        return false;
    }
    g.refused = true;
    std::printf("Error: %s is more %s than the gradiometer file describes\n", counts.c_str(), what);
    failure.note(counts + " is more " + what + " than the " + std::to_string(g.fileBytes) +
                 " bytes of the file can describe (" + file.failure() + ")");
    return false;
}

// A missing key gives the fallback with found false. A value such as 100001 gives -1 with found
// true, and its reason is noted here first, so the caller's own message about a negative count
// does not replace it.
int readCount(FIL_IOEngine_c& file, const char* key, int fallback, bool& found, UIF_FailureNote& failure)
{
    int value = 0;
    found = file.ReadItem(key, &value, Int);
    if (found && value > kMaxCount) {
        std::printf("Error: %s %d exceeds %d\n", key, value, kMaxCount);
        failure.note(std::string(key) + " " + std::to_string(value) + " exceeds " + std::to_string(kMaxCount));
        value = -1;  // refused like a negative count
    }
    return found ? value : fallback;
}

void scale(CON_Matrix_t<double>& m, double factor)
{
    for (unsigned i = 0; i < m.height(); ++i)
        for (unsigned j = 0; j < m.length(); ++j) m[static_cast<int>(i)][static_cast<int>(j)] *= factor;
}

/// Prints the message and notes it (without "Error: " and the line end) as the reason.
bool fail(const char* message, UIF_FailureNote& failure)
{
    std::printf("%s", message);
    std::string reason = message;
    if (reason.compare(0, 7, "Error: ") == 0) reason.erase(0, 7);
    while (!reason.empty() && reason.back() == '\n') reason.pop_back();
    return failure.note(reason);
}

// The matrix is optional: without a name, a positive vertex count or a file that opens,
// systemMatrix is left untouched and the result is still true. Once the file is open, too few
// bytes or a failed read count as errors.
bool readMegMatrix(FIL_IOEngine_c& file, const std::string& folder, int n, CON_Matrix_t<double>& systemMatrix,
                   UIF_FailureNote& failure)
{
    char word[FIL_maxTextItem + 1] = {};
    const bool named = file.ReadItem("MagMatrix", word, String);
    bool found = false;
    const int V = readCount(file, "NumberVertices=", -1, found, failure);
    if (!named || V <= 0) {
        std::printf("\nNO MEG Matrix in gradiometer file!!\n\n\n\n");
        return true;
    }
    // The name in the file is taken relative to the folder of the gradiometer file.
    const std::string path = folder + word;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return true;
    const long long bytes = uif_fileBytes(path);
    // The size is tested before the allocation, in floating point so that the product cannot
    // overflow. 100 channels and 5000 vertices need 4000000 bytes; a longer file passes, and its
    // surplus is not read.
    if (bytes < 0 || static_cast<double>(bytes) < 8.0 * n * V) {
        std::fclose(f);
        std::printf("Error: MEG matrix file %s is shorter than %d x %d values\n", path.c_str(), n, V);
        return failure.note("the MEG matrix file " + path + " is shorter than " + std::to_string(n) + " x " +
                            std::to_string(V) + " values");
    }
    systemMatrix.allocate(n, V);
    bool ok = true;
    // The values are raw doubles stored row after row, taken over without conversion, so the file
    // must have the byte order of this machine.
    for (int i = 0; ok && i < n; ++i)
        ok = std::fread(systemMatrix.rowdata(i), sizeof(double), static_cast<size_t>(V), f) == static_cast<size_t>(V);
    std::fclose(f);
    if (!ok) return fail("Error: MEG matrix file could not be read\n", failure);
    std::printf("\n  Matrix present %s \n NumberVertices %d\n", path.c_str(), V);
    return true;
}

// The order of the reads matters. Units come before the tables they scale and counts before the
// tables they size, and some fallbacks use earlier counts: NumberDirections= falls back to n and
// NumberChannelParts= to NC.
bool readFile(FIL_IOEngine_c& file, Gradiometer& g, UIF_CoilModel& model, UIF_FailureNote& failure)
{
    static const char* const lengthWords[3] = {"mm", "cm", "m"};
    static const float lengthFactors[3] = {0.001f, 0.01f, 1.0f};
    static const char* const areaWords[3] = {"sqmm", "sqcm", "sqm"};
    static const float areaFactors[3] = {1e-6f, 1e-4f, 1.0f};
    float unitPos = 0.001f, unitArea = 1e-6f;
    // Each unit is looked up under two spellings. A lookup that finds nothing leaves the factor
    // alone, so the millimetre default or the first hit survives; if both are recognised, the
    // second wins.
    readUnit(file, "UnitPosition", lengthWords, lengthFactors, unitPos);
    readUnit(file, "UnitPosition=", lengthWords, lengthFactors, unitPos);
    readUnit(file, "UnitArea", areaWords, areaFactors, unitArea);
    readUnit(file, "UnitArea=", areaWords, areaFactors, unitArea);

    bool found = false;
    g.P = readCount(file, "NumberIntPoints=", 7, found, failure);
    if (g.P < 0 && found) return failure.note("a negative NumberIntPoints=");  // or beyond the limit
    // A count of 0 is read as 7, the same as a missing key.
    if (g.P <= 0) g.P = 7;
    g.NC = readCount(file, "NumberCoils=", 1, found, failure);
    if (g.NC <= 0) return fail("Error: No. of Channel or NumberChannelParts is 0 !\n", failure);
    // Kept as text because readTable names the count that asked for too much in its reason.
    const std::string P = "NumberIntPoints= " + std::to_string(g.P), NC = "NumberCoils= " + std::to_string(g.NC);
    // The result is not needed: missing weights stand as zeros, and only a refusal ends the read.
    readTable(file, g, "Weights", g.NC, g.P, g.weights, Double, NC + " x " + P, "weights", failure);
    if (g.refused) return false;
    g.n = readCount(file, "NumberPositions=", 0, found, failure);
    if (!found) return fail("Error: no NumberPositions= in gradiometer file\n", failure);
    if (g.n < 0) return fail("Error: negative NumberPositions= in gradiometer file\n", failure);
    readTable(file, g, "Positions", g.n, 3, g.positions, Double, "NumberPositions= " + std::to_string(g.n),
              "channels", failure);
    if (g.refused) return false;
    scale(g.positions, unitPos);
    g.D = readCount(file, "NumberDirections=", g.n, found, failure);
    // An explicit 0 means the same as a missing key: one direction for each position.
    if (g.D == 0) g.D = g.n;
    if (g.D < 0) return fail("Error: negative NumberDirections= in gradiometer file\n", failure);
    // Kept because missing directions stand as zeros; directionFrame uses it to explain a length
    // of 0.
    g.hasDirections = readTable(file, g, "Directions", g.D, 3, g.directions, Double,
                                "NumberDirections= " + std::to_string(g.D), "directions", failure);
    // Scaling is needed only for values from the file, as the default zeros would not change.
    if (readTable(file, g, "PositionCoils", 1, g.NC, g.coilOffsets, Double, NC, "coils", failure))
        scale(g.coilOffsets, unitPos);
    if (g.refused) return false;
    std::printf("Number of Channels: %d\n", g.n);
    // The tables of the coil-matching form and the x axes are used only when the file
    // gives them: no default is made for them.
    g.hasX = readMatrix(file, "xDirections", g.D, 3, g.xDirections, Double, false);
    if (readTable(file, g, "AreaCoils", 1, g.NC, g.areas, Double, NC, "coils", failure)) scale(g.areas, unitArea);
    // Missing windings count as 1, not 0. The test of g.refused is needed because a refused table
    // has no storage to write the ones into.
    if (!readTable(file, g, "Windings", 1, g.NC, g.windings, Int, NC, "coils", failure) && !g.refused)
        for (int d = 0; d < g.NC; ++d) g.windings[0][d] = 1;
    if (g.refused) return false;
    // Without the key a channel has as many slots in the matching tables as there are coil
    // definitions.
    g.K = readCount(file, "NumberChannelParts=", g.NC, found, failure);
    if (g.K < 0) return fail("Error: negative NumberChannelParts= in gradiometer file\n", failure);
    g.hasDirMatching = readMatrix(file, "ChannelDirectionMatching", g.n, g.K, g.dirMatching, Int, false);
    // This flag later decides between buildMatching and buildDefault.
    g.hasCoilMatching = readMatrix(file, "ChannelCoilMatching", g.n, g.K, g.coilMatching, Int, false);
    // Every lookup starts at the top of the file: all definitions share one list.
    if (readTable(file, g, "IntPoints", g.P, 2, g.intPoints, Double, P, "integration points", failure))
        scale(g.intPoints, unitPos);
    if (g.refused) return false;
    if (!withinLimit(g.n, g.K) || !withinLimit(g.NC, g.P)) return fail("Error: gradiometer file too large\n", failure);
    readMatrix(file, "CorrectionMatrix", g.n, g.n, g.correction, Double, false);
    // A missing correction reaches the model as an empty matrix, not as zeros.
    model.ssp = g.correction;

    g.NPP = readCount(file, "NumberPolygonPoints=", 0, found, failure);
    // Without NumberPolygonPoints= the whole outline part is skipped, and polygonsComplete stays
    // false.
    if (found) {
        if (g.NPP < 0) return fail("Error: negative NumberPolygonPoints= in gradiometer file\n", failure);
        // The outline tables count only when the file gives them whole.
        const bool hasPoints = readMatrix(file, "PolygonPoints", g.NPP, 3, g.outlinePoints, Double, false);
        // If the points were missing, the matrix is empty and scale has nothing to do.
        scale(g.outlinePoints, unitPos);
        bool hasUnits = false, hasRows = false, hasCount = false;
        g.U = readCount(file, "NumberPolygonUnits=", 0, hasUnits, failure);
        g.Q = readCount(file, "NumberPolygonDefinition=", 0, hasRows, failure);
        if (g.U < 0 || g.Q < 0) return fail("Error: negative polygon count in gradiometer file\n", failure);
        // A unit is a coil that the outline is placed on: there are no more than the
        // channels carry.
        const double coils = static_cast<double>(g.n) * std::max(g.NC, g.K);
        // With 100 channels, 2 coils and 3 channel parts the limit is 100 x 3 = 300 units.
        if (g.U > coils) {
            std::printf("Error: NumberPolygonUnits= %d is more than the coils of the channels\n", g.U);
            return failure.note("NumberPolygonUnits= " + std::to_string(g.U) + " is more units than the " +
                                std::to_string(static_cast<long long>(coils)) + " coils that the channels carry (" +
                                "NumberPositions= " + std::to_string(g.n) + " x " +
                                (g.K > g.NC ? "NumberChannelParts= " + std::to_string(g.K) : NC) + ")");
        }
        // Tested before the tables below are repeated for each unit.
        if (!withinLimit(g.U, std::max(g.Q, g.NPP))) return fail("Error: gradiometer file too large\n", failure);
        if (hasRows) {
            bool hasPolygons = false;
            if (hasPoints && hasUnits) {
                CON_Matrix_t<int> definition;
                hasPolygons = readMatrix(file, "Polygons", g.Q, 2, definition, Int, false);
                if (hasPolygons) {
                    // The definition is repeated for each unit, so with 4 rows per definition unit
                    // 2 starts at row 8.
                    model.polygons.allocate(static_cast<long>(g.U) * g.Q, 2);
                    for (int u = 0; u < g.U; ++u)
                        for (int q = 0; q < g.Q; ++q)
                            for (int k = 0; k < 2; ++k) model.polygons[u * g.Q + q][k] = definition[q][k];
                }
            }
            g.G = readCount(file, "NumberDifferentPolygons=", 0, hasCount, failure);
            if (g.G < 0) return fail("Error: negative NumberDifferentPolygons= in gradiometer file\n", failure);
            if (!withinLimit(g.G, g.U)) return fail("Error: gradiometer file too large\n", failure);
            CON_Matrix_t<int> different;
            const bool hasDifferent = readMatrix(file, "DifferentPolygons", g.G, 1, different, Int, false);
            if (hasDifferent) {
                // At this point an entry holds the number of outline points of one polygon,
                // repeated for each unit. transformOutlines reads these counts and then refills
                // the vector with unit indices.
                model.polygonCoilMatch.allocate(g.G * g.U);
                for (int u = 0; u < g.U; ++u)
                    for (int k = 0; k < g.G; ++k) model.polygonCoilMatch[u * g.G + k] = different[k][0];
            }
            g.polygonsComplete = hasPoints && hasUnits && hasPolygons && hasCount && hasDifferent;
        }
    }
    return true;
}

/// Per coil instance: its frame axes, kept for the outline transformation.
struct Frames {
    // Entry c belongs to column c of the model's matrix. The third axis is not kept here, as
    // transformOutlines takes it from the model's directions.
    std::vector<std::array<double, 3>> x, y;
};

void setRow(CON_Matrix_t<double>& m, int row, const double v[3])
{
    for (int k = 0; k < 3; ++k) m[row][k] = v[k];
}

/// p + u x + v y + h z.
void planePoint(const CON_Matrix_t<double>& positions, int channel, double u, double v, double h, const double x[3],
                const double y[3], const double z[3], double out[3])
{
    for (int k = 0; k < 3; ++k) out[k] = positions[channel][k] + u * x[k] + v * y[k] + h * z[k];
}

bool directionFrame(const Gradiometer& g, int row, double x[3], double y[3], double z[3], UIF_FailureNote& failure)
{
    // An x axis belongs to the direction in the same row, so both tables are read with one index.
    // The index counts from 0, the messages from 1.
    const double* axis = g.hasX ? g.xDirections.rowdata(row) : nullptr;
    if (uif_coilFrame(g.directions.rowdata(row), axis, x, y, z)) return true;
    std::printf("Error: direction %d has length 0\n", row + 1);
    // When the file has no directions, the zeros standing in for them end here, so the reason
    // names that cause instead of a single bad row.
    if (!g.hasDirections)
        return failure.note("direction " + std::to_string(row + 1) +
                            " has length 0: the file gives no coil directions (no line begins with 'Directions'), "
                            "as an EEG electrode file: -sens MEG needs a MEG sensor (gradiometer) file, and "
                            "electrodes are read with -sens EEG");
    return failure.note("direction " + std::to_string(row + 1) + " has length 0");
}

// Each channel gets its own copy of all NC coils: coil j of channel i becomes instance i * NC + j,
// so with 2 coils channel 3 owns instances 6 and 7.
bool buildDefault(const Gradiometer& g, UIF_CoilModel& m, Frames& frames, UIF_FailureNote& failure)
{
    // Row i of the directions is used for channel i, so the two tables must have the same length.
    if (g.D != g.n)
        return fail("Error: without ChannelCoilMatching NumberDirections= must equal NumberPositions=\n", failure);
    // This covers both the n x coils matrix and the coils x P weights. It comes before coils is
    // formed as an int, which therefore cannot overflow.
    if (!withinLimit(static_cast<double>(g.n) * g.NC, std::max(g.n, g.P)))
        return fail("Error: gradiometer file too large\n", failure);
    const int n = g.n, NC = g.NC, P = g.P, coils = n * NC;
    m.matrix.allocate(n, coils);
    m.windings.allocate(coils);
    m.areas.allocate(coils);
    m.pointsPerCoil.allocate(coils);
    m.weights.allocate(coils, P);
    m.integrationPoints.allocate(static_cast<long>(coils) * P, 3);
    m.points.allocate(coils, 3);
    m.directions.allocate(coils, 3);
    frames.x.resize(static_cast<size_t>(coils));
    frames.y.resize(static_cast<size_t>(coils));
    // Runs through the integration points of all coils: point k of instance c lands in row c * P +
    // k.
    int row = 0;
    for (int i = 0; i < n; ++i) {
        double x[3], y[3], z[3];
        if (!directionFrame(g, i, x, y, z, failure)) return false;
        for (int j = 0; j < NC; ++j) {
            const int c = i * NC + j;
            // Each column holds a single 1, in the row of the channel that owns the coil.
            m.matrix[i][c] = 1.0;
            m.windings[c] = g.windings[0][j];
            m.areas[c] = g.areas[0][j];
            m.pointsPerCoil[c] = P;
            for (int k = 0; k < P; ++k) m.weights[c][k] = g.weights[j][k];
            setRow(m.points, c, g.positions.rowdata(i));
            setRow(m.directions, c, g.directions.rowdata(i));
            frames.x[static_cast<size_t>(c)] = {x[0], x[1], x[2]};
            frames.y[static_cast<size_t>(c)] = {y[0], y[1], y[2]};
            for (int k = 0; k < P; ++k)
                planePoint(g.positions, i, g.intPoints[k][0], g.intPoints[k][1], g.coilOffsets[0][j], x, y, z,
                           m.integrationPoints.rowdata(row++));
        }
    }
    return true;
}

// Only the slots that the file fills become coils, so channels may carry different numbers of
// them. A first pass checks and counts the instances, because the matrices must be sized before
// the second pass fills them.
bool buildMatching(const Gradiometer& g, UIF_CoilModel& m, Frames& frames, UIF_FailureNote& failure)
{
    if (!g.hasDirMatching)
        return fail("Please specify ''DirMatching'' in gradiometerfile - each coil needs a certain defined direction normal !\n",
                    failure);
    if (g.n == 0 || g.K == 0 || g.NC == 0) return fail("Error: No. of Channel or NumberChannelParts is 0 !\n", failure);
    std::vector<int> count(static_cast<size_t>(g.NC), 0), offset(static_cast<size_t>(g.NC), 0);
    int widest = 0;
    for (int d = 0; d < g.NC; ++d) {
        // A weight of 0 marks a point that this coil does not use, so only the others are counted.
        for (int k = 0; k < g.P; ++k) count[static_cast<size_t>(d)] += g.weights[d][k] != 0.0;
        // Each coil definition starts in the shared point list where the previous one ends: counts
        // of 4 and 7 give offsets 0 and 4.
        if (d > 0) offset[static_cast<size_t>(d)] = offset[static_cast<size_t>(d - 1)] + count[static_cast<size_t>(d - 1)];
        widest = std::max(widest, count[static_cast<size_t>(d)]);
    }
    struct Instance {
        int channel, slot, definition;
    };
    std::vector<Instance> instances;
    long total = 0;
    for (int i = 0; i < g.n; ++i)
        for (int j = 0; j < g.K; ++j) {
            const int e = g.coilMatching[i][j];
            // An entry of 0 or less is an empty slot.
            if (e <= 0) continue;
            if (e > g.NC) {
                std::printf("Error: coil %d is not defined!", e);
                std::printf("\n");
                return failure.note("coil " + std::to_string(e) + " is not defined");
            }
            // The slot is kept because the direction of the coil stands in the same column of the
            // direction matching table. The definition is stored counting from 0.
            instances.push_back({i, j, e - 1});
            total += count[static_cast<size_t>(e - 1)];
        }
    if (total == 0) return fail("Error: No Integration Points ? \n", failure);
    // Tested before the sizes are converted to int and the matrices allocated.
    if (!withinLimit(g.n, static_cast<double>(instances.size())) || !withinLimit(static_cast<double>(total), 3))
        return fail("Error: gradiometer file too large\n", failure);
    const int coils = static_cast<int>(instances.size());
    m.matrix.allocate(g.n, coils);
    m.windings.allocate(coils);
    m.areas.allocate(coils);
    m.pointsPerCoil.allocate(coils);
    // Rows are as wide as the coil with the most points; shorter coils do not fill theirs, and
    // pointsPerCoil tells how many entries count.
    m.weights.allocate(coils, widest);
    m.integrationPoints.allocate(total, 3);
    m.points.allocate(coils, 3);
    m.directions.allocate(coils, 3);
    frames.x.resize(static_cast<size_t>(coils));
    frames.y.resize(static_cast<size_t>(coils));
    bool told = false;
    int row = 0;
    for (int c = 0; c < coils; ++c) {
        const Instance& in = instances[static_cast<size_t>(c)];
        const int d = in.definition;
        m.matrix[in.channel][c] = 1.0;
        m.windings[c] = g.windings[0][d];
        m.areas[c] = g.areas[0][d];
        m.pointsPerCoil[c] = count[static_cast<size_t>(d)];
        setRow(m.points, c, g.positions.rowdata(in.channel));
        // The weights that are not 0 move to the left, in step with the points placed below: 0,
        // 0.5, 0, 0.5 becomes 0.5, 0.5.
        for (int k = 0, w = 0; k < g.P; ++k)
            if (g.weights[d][k] != 0.0) m.weights[c][w++] = g.weights[d][k];
        const int r = g.dirMatching[in.channel][in.slot];
        // Direction numbers count from 1, so 0 is refused here, although it is allowed as an empty
        // slot in the coil matching.
        if (r < 1 || r > g.D) {
            std::printf("Error: direction %d of channel %d is not defined!\n", r, in.channel + 1);
            return failure.note("direction " + std::to_string(r) + " of channel " + std::to_string(in.channel + 1) +
                                " is not defined");
        }
        double x[3], y[3], z[3];
        if (!directionFrame(g, r - 1, x, y, z, failure)) return false;
        setRow(m.directions, c, z);
        frames.x[static_cast<size_t>(c)] = {x[0], x[1], x[2]};
        frames.y[static_cast<size_t>(c)] = {y[0], y[1], y[2]};
        bool wrapped = false;
        for (int k = 0; k < count[static_cast<size_t>(d)]; ++k) {
            int q = offset[static_cast<size_t>(d)] + k;
            // The point list may be given once for all coils. With two coils of 4 points and a
            // list of 8, the second coil uses 4 to 7; with a list of 4 its first index is already
            // past the end, so it takes 0 to 3 like the first. k stays below g.P because a coil
            // has at most g.P weights.
            if (q >= g.P || wrapped) {
                if (!told) std::printf("Considering that integration points are equal for the %d coils \n", g.NC);
                // Keeps the message to one line for the whole file.
                told = true;
                wrapped = true;
                q = k;
            }
            planePoint(g.positions, in.channel, g.intPoints[q][0], g.intPoints[q][1], g.coilOffsets[0][d], x, y, z,
                       m.integrationPoints.rowdata(row++));
        }
    }
    return true;
}

bool transformOutlines(const Gradiometer& g, UIF_CoilModel& m, const Frames& frames, UIF_FailureNote& failure)
{
    const long units = static_cast<long>(g.G) * g.U;
    // Outlines are placed only when there is exactly one polygon entry for each coil instance.
    // Anything else is no error: the model just gets no placed points.
    if (!g.polygonsComplete || units != static_cast<long>(m.directions.height())) return true;
    // Each unit repeats the whole outline: 8 points and 10 units need 80 rows.
    const long capacity = static_cast<long>(g.NPP) * g.U;
    // Filled apart from the model, which receives it only after the checks have passed.
    CON_Matrix_t<double> placed;
    placed.allocate(capacity, 3);
    // s is the next row to write and moves on through all units; t is the next outline point to
    // read and returns to 0 after each full outline. With 8 points in two polygons of 4, coils 0
    // and 1 read 0 to 3 and 4 to 7, and coil 2 starts at 0 again.
    long s = 0, t = 0;
    for (long c = 0; c < units; ++c) {
        const int k = m.polygonCoilMatch[static_cast<int>(c)];
        // The counts come straight from the file, so they are checked against both tables before
        // any point is read or written.
        if (k < 0 || s + k > capacity || t + k > g.NPP)
            return fail("Error: polygon point counts do not match NumberPolygonPoints=\n", failure);
        const auto& x = frames.x[static_cast<size_t>(c)];
        const auto& y = frames.y[static_cast<size_t>(c)];
        for (int j = 0; j < k; ++j) {
            const double* src = g.outlinePoints.rowdata(static_cast<int>(t + j));
            for (int e = 0; e < 3; ++e)
                placed[static_cast<int>(s + j)][e] = m.points[static_cast<int>(c)][e] + src[0] * x[static_cast<size_t>(e)] +
                                                     src[1] * y[static_cast<size_t>(e)] +
                                                     src[2] * m.directions[static_cast<int>(c)][e];
        }
        s += k;
        t += k;
        if (t == g.NPP) t = 0;
    }
    // The allocation below discards the point counts, which the later loop still reads, so they
    // are copied first.
    const CON_Vector_t<int> before = m.polygonCoilMatch;
    const long rows = static_cast<long>(g.Q) * g.U;
    m.polygonCoilMatch.allocate(static_cast<int>(rows));
    for (long i = 0; i < rows; ++i) m.polygonCoilMatch[static_cast<int>(i)] = 0;
    long next = 0;
    for (int u = 0; u < g.U; ++u) {
        // Without a different polygon (NumberDifferentPolygons= 0) there is no count to read.
        const int k = static_cast<unsigned>(u) < before.length() ? before[u] : -1;
        if (k < 0 || next + k > rows)
            return fail("Error: polygon rows do not match NumberPolygonDefinition=\n", failure);
        for (int j = 0; j < k; ++j) m.polygonCoilMatch[static_cast<int>(next++)] = u;
    }
    m.polygonPoints = placed;
    return true;
}

// The factor is the sum of windings times area over the positively wound coils that lie below the
// lowest negatively wound one. Windings 2 and -2 at offsets 0 and 0.05 m with areas of 0.0002 give
// 2 x 0.0002 = 0.0004.
double weberToTesla(const Gradiometer& g, const UIF_CoilModel& m)
{
    auto area = [&](int d) { return d < static_cast<int>(m.areas.length()) ? m.areas[d] : g.areas[0][d]; };
    if (g.windings[0][0] == 1 || area(0) == 1.0) return 1.0;
    // Larger than any real offset, so that without a negatively wound coil all the positive ones
    // count.
    double zmin = static_cast<double>(1e30f);
    for (int d = 0; d < g.NC; ++d)
        if (g.windings[0][d] < 0) zmin = std::min(zmin, g.coilOffsets[0][d]);
    double F = 0.0;
    for (int d = 0; d < g.NC; ++d)
        if (g.windings[0][d] > 0 && g.coilOffsets[0][d] < zmin) F += g.windings[0][d] * area(d);
    // Reached when no positive coil lies below the negative ones. Windings -2 and 2 at offsets 0
    // and 0.05 with the same areas then give 0.0004 + 0.0004 = 0.0008.
    if (F == 0.0)
        for (int d = 0; d < g.NC; ++d) F += std::fabs(g.windings[0][d] * area(d));
    return F;
}

}  // namespace

// Tells which matrix file a gradiometer file names without opening that file. When the gradiometer
// file cannot be opened or names none, the result keeps its initial values and no reason is noted.
UIF_NamedMegMatrix uif_namedMegMatrix(const std::string& name, UIF_FailureNote& failure)
{
    UIF_NamedMegMatrix named;
    FIL_IOEngine_c file(name);
    char word[FIL_maxTextItem + 1] = {};
    if (!file.openToRead() || !file.ReadItem("MagMatrix", word, String)) return named;
    bool found = false;
    named.path = uif_folderOf(name) + word;
    // A missing count gives -1, which readMegMatrix treats as no matrix.
    named.vertices = readCount(file, "NumberVertices=", -1, found, failure);
    return named;
}

bool uif_readGradiometerFile(const std::string& name, UIF_CoilModel& model, CON_Matrix_t<double>& systemMatrix,
                             UIF_FailureNote& failure)
{
    FIL_IOEngine_c file(name);
    if (!file.openToRead()) return failure.note(file.failure());
    Gradiometer g;
    // A size that cannot be determined becomes 0, so the floor in readTable still admits small
    // default tables.
    g.fileBytes = std::max(uif_fileBytes(name), 0LL);
    if (!readFile(file, g, model, failure)) return false;
    if (!readMegMatrix(file, uif_folderOf(name), g.n, systemMatrix, failure)) return false;
    Frames frames;
    if (!(g.hasCoilMatching ? buildMatching(g, model, frames, failure) : buildDefault(g, model, frames, failure)))
        return false;
    // Needs the points, directions and frames of the builder, so it cannot run earlier.
    if (!transformOutlines(g, model, frames, failure)) return false;
    const double F = weberToTesla(g, model);
    // The same factor is stored once per coil with coil matching and once per channel without it:
    // 100 channels of 2 coils in the default layout get 100 entries, not 200.
    const int entries = g.hasCoilMatching ? static_cast<int>(model.matrix.length()) : g.n;
    model.weberToTesla.allocate(entries);
    for (int i = 0; i < entries; ++i) model.weberToTesla[i] = F;
    return true;
}
