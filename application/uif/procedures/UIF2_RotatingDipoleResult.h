// The written form of a distributed estimate: one rotating dipole per source node and
// time sample, assembled from the estimate (one row per source component, component-major,
// one column per sample) and the source-space grid the operation generated.
#ifndef UIF_PROCEDURES_UIF2_ROTATINGDIPOLERESULT_H
#define UIF_PROCEDURES_UIF2_ROTATINGDIPOLERESULT_H

#include "application/uif/procedures/UIF2_DriverFrame.h"

#include "toolbox/container/CON_Matrix_t.h"
#include "dorvane_toolbox/grid/Grid_c.h"

/// Components per node of an estimate: 3 in the volume, 3 (EEG) or 2 (MEG) on the brain
/// surface, 1 on the cortex.
int uif2_componentsPerNode(UIF_SourceSpaceKind kind, sensortype_e sensorType);

class UIF2_RotatingDipoleResult {
public:
    /// Takes the node positions of grid, which must outlive this object.
    UIF2_RotatingDipoleResult(Grid_c& grid, UIF_SourceSpaceKind kind, sensortype_e sensorType);

    /// Number of source nodes of the grid.
    int nodes() const { return static_cast<int>(m_Positions.length()); }
    /// A precomputed lead field fits the grid when it has one column per component and node.
    bool leadFieldFits(const CON_Matrix_t<double>& leadField) const;
    /// An estimate fits when it has one row per component and node (a source space whose
    /// nodes carry another number of directions than its kind gives another count).
    bool estimateFits(const CON_Matrix_t<double>& estimate) const;

    /// The 7 x (n T) result: rows 0–2 the node positions (first n columns only), rows 3–5
    /// the unit moment directions, row 6 the magnitudes; column t n + i is node i at sample
    /// t. On the cortex the directions are the nodes' source directions and row 6 the signed
    /// amplitude; on the brain surface with MEG the two tangential components are turned
    /// into moments through the nodes' two source directions (zeros when the grid does not
    /// carry two). A zero moment is written with direction (0, 0, 0). Only entries inside
    /// the estimate and the grid are read.
    void assemble(const CON_Matrix_t<double>& estimate);

    /// Writes the assembled result as rotating dipoles with the grid's elements.
    bool write(UIF2_c& layer, const std::string& fileName, ReferenceDataSettings_c& settings,
               ResultFileType_e format);

    /// Positions in metres and magnitudes in A·m, in the frame of the source space
    /// (UIF_ResultLayout reads it).
    CON_Matrix_t<double> completeResult;
    /// n, the dipoles per time sample.
    int nDipoles = 0;

private:
    Grid_c& m_Grid;
    const UIF_SourceSpaceKind m_Kind;
    const int m_Components;
    /// 3 x n node positions of the grid's source nodes, in metres (every source space an
    /// operation reads is scaled to metres) and in the grid's frame, the head frame.
    CON_Matrix_t<double> m_Positions;
};

#endif
