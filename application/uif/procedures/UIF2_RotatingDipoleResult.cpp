/*
 * Turns a component-major estimate into a table of positions, directions and magnitudes and hands
 * it to the layer's result writer. The constructor takes the node positions from the grid, so the
 * grid must hold its nodes by then. The component count, fixed there from source-space kind and
 * sensor type, decides whether the rows are read as full moments, as two tangential amplitudes or
 * as one signed amplitude. assemble() fills the public result and its dipole count, and write()
 * passes both on, so it has to be called after assemble().
 */
#include "application/uif/procedures/UIF2_RotatingDipoleResult.h"

#include <algorithm>
#include <cmath>

namespace {

bool isVolume(UIF_SourceSpaceKind kind)
{
    return kind == UIF_SourceSpaceKind::Volume || kind == UIF_SourceSpaceKind::VolumeWithEzu;
}

/// Direction and magnitude of the moment m in column c; a zero moment keeps direction 0.
void setMoment(CON_Matrix_t<double>& result, int c, const double m[3])
{
    // The moment (3, 0, 4) gives length 5 and direction (0.6, 0, 0.8).
    const double length = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
    // Without this test a zero moment would divide 0 by 0 and write NaN directions.
    if (length > 0.0)
        for (int k = 0; k < 3; ++k) result[3 + k][c] = m[k] / length;
    result[6][c] = length;
}

}  // namespace

// The sensor type matters on the brain surface only, where any type other than EEG gets two
// components.
int uif2_componentsPerNode(UIF_SourceSpaceKind kind, sensortype_e sensorType)
{
    switch (kind) {
    case UIF_SourceSpaceKind::Cortex: return 1;
    case UIF_SourceSpaceKind::BrainSurface: return sensorType == sensortype_EEG ? 3 : 2;
    default: return 3;
    }
}

// Positions are extracted once, here; nodes the grid gains later are not seen by nodes() or the
// fit checks.
UIF2_RotatingDipoleResult::UIF2_RotatingDipoleResult(Grid_c& grid, UIF_SourceSpaceKind kind, sensortype_e sensorType)
    : m_Grid(grid), m_Kind(kind), m_Components(uif2_componentsPerNode(kind, sensorType)),
      m_Positions(grid.extractSourceSpaceNodePositionMatrix())
{
}

// With 1000 brain-surface nodes and MEG, the lead field needs 2000 columns.
bool UIF2_RotatingDipoleResult::leadFieldFits(const CON_Matrix_t<double>& leadField) const
{
    return static_cast<long>(leadField.length()) == static_cast<long>(m_Components) * nodes();
}

bool UIF2_RotatingDipoleResult::estimateFits(const CON_Matrix_t<double>& estimate) const
{
    return static_cast<long>(estimate.height()) == static_cast<long>(m_Components) * nodes();
}

void UIF2_RotatingDipoleResult::assemble(const CON_Matrix_t<double>& estimate)
{
    const int rows = static_cast<int>(estimate.height()), T = static_cast<int>(estimate.length());
    // On the cortex the grid sets the count. Otherwise the estimate does: 3000 rows of 3
    // components give 1000 dipoles.
    const int n = m_Kind == UIF_SourceSpaceKind::Cortex ? nodes() : rows / m_Components;
    nDipoles = n;
    // Entries that the loops below skip rely on being zero after this call.
    completeResult.allocate_or_clear(7, n * T);
    if (n * T == 0) return;
    for (int i = 0; i < std::min(n, nodes()); ++i)
        for (int k = 0; k < 3; ++k) completeResult[k][i] = m_Positions[k][i];

    const CON_Matrix_t<double>& directions = m_Grid.getSourceDirectionMatrix();
    const int directionLength = directions.length() > 0 ? static_cast<int>(directions.height()) : 0;
    // Bounds the direction loops, since the grid may carry directions for fewer nodes than the
    // estimate has.
    const int withDirections = std::min(n, static_cast<int>(directions.length()));
    for (int t = 0; t < T; ++t) {
        // With n = 1000, node 5 of sample 2 lands in column 2005.
        const int first = t * n;
        if (m_Components == 3) {
            for (int i = 0; i < n; ++i) {
                // Components are stored in blocks of n rows: with n = 1000, node 5 has rows 5,
                // 1005 and 2005.
                const double m[3] = {estimate[i][t], estimate[i + n][t], estimate[i + 2 * n][t]};
                setMoment(completeResult, first + i, m);
            }
        } else if (m_Components == 2) {
            // Two directions per node take six rows; with any other height the sample's directions
            // and magnitudes stay zero.
            if (directionLength != 6) continue;
            for (int i = 0; i < withDirections; ++i) {
                const double a = estimate[i][t], b = estimate[i + n][t];
                double m[3];
                // Amplitudes 3 and 4 along two perpendicular unit directions give a moment of
                // magnitude 5.
                for (int k = 0; k < 3; ++k) m[k] = a * directions[k][i] + b * directions[k + 3][i];
                setMoment(completeResult, first + i, m);
            }
        } else {
            if (directionLength == 3)
                for (int i = 0; i < withDirections; ++i)
                    for (int k = 0; k < 3; ++k) completeResult[3 + k][first + i] = directions[k][i];
            // n comes from the grid here, so the row count must also bound the loop.
            for (int i = 0; i < std::min(n, rows); ++i) completeResult[6][first + i] = estimate[i][t];
        }
    }
}

bool UIF2_RotatingDipoleResult::write(UIF2_c& layer, const std::string& fileName, ReferenceDataSettings_c& settings,
                                      ResultFileType_e format)
{
    // The element count and node table come from the same grid and must stay paired; the last
    // argument is 1 for both volume kinds.
    return layer.uif2_write_ResultData(fileName, completeResult, settings, Model_Rotating, nDipoles, format,
                                       static_cast<int>(m_Grid.getNumberofGridElements()),
                                       m_Grid.getGridElementNodes(), isVolume(m_Kind) ? 1 : 0);
}
