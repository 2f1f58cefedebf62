// Electrodes onto the nodes of a head-volume grid: surface electrodes onto the nearest
// node of the head surface (through the kernel's electrode insertion on copies of the
// mesh), depth electrodes onto the nearest node of the whole grid.
#include "toolbox/simulator/fem/heads/GRI_AbstractGridGeneratorVorlix_c.h"

#include "toolbox/simulator/fem/kernel/FEK_Electrodes.h"
#include "toolbox/simulator/fem/kernel/FEK_SharedRecords.h"
#include "toolbox/simulator/fem/heads/GRI_GridFailure.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

namespace {

const char* const where = "GRI_AbstractGridGeneratorVorlix_c::setSensorNodes";

// The prefix test is case sensitive: "DEPTH3" is a depth electrode, while "depth3" and the shorter
// "DEP" count as surface electrodes.
bool isDepthElectrode(const std::string& label) { return label.compare(0, 5, "DEPTH") == 0; }

// Node and channel both count from 1, so 0 in evaluation means that the node is still free.
// Surface and depth electrodes are entered through the same check, so a depth electrode cannot
// take a node that a surface electrode holds either.
void assignChannel(int* evaluation, int node, int channel)
{
    if (evaluation[node - 1] != 0) gridFailure(where, "  Cannot affect two electrodes to the same FEM node !!!");
    evaluation[node - 1] = channel;
}

}  // namespace

// Returns the reference node counted from 0: the node of the first surface electrode, or the
// lowest boundary node when there is no surface electrode. The boundary faces in m_SurfaceGrid
// must have been computed for the current m_Grid before this call.
int GRI_AbstractGridGeneratorVorlix_c::setSensorNodes(anEEGSensorConfiguration_c& electrodes)
{
    std::cout << "  Copy sensor configuration" << std::endl;
    const int n = electrodes.getNumberEEGElectrodes();
    meg1_.electrodes = n;
    std::vector<int> surfaceElectrodes, depthElectrodes;  // electrode indices, in order
    std::vector<double> positions(3 * static_cast<size_t>(n));  // mm
    for (int i = 0; i < n; ++i) {
        const CON_Vector_t<double> p = electrodes.getEEGElectrodePosition(i);
        // The grid coordinates are compared with these values directly, so both must be in mm; an
        // electrode at 0.09 becomes 90.
        for (int c = 0; c < 3; ++c) positions[3 * static_cast<size_t>(i) + c] = p[c] * 1000.0;
        (isDepthElectrode(electrodes.getElectrodeLabel(i)) ? depthElectrodes : surfaceElectrodes).push_back(i);
    }
    const int s = static_cast<int>(surfaceElectrodes.size()), d = n - s;
    std::cout << "  " << s << " sEEG sensor positions read from sensor-class\n" << std::endl;
    std::cout << "  " << d << " iEEG sensor positions read from sensor-class\n" << std::endl;
    std::cout << "  Maximum number of nodes per element in allocation: " << 8 << std::endl;

    // Surface nodes: every corner of a boundary face.
    const int nodes = m_Grid.n_GridNodes, elements = m_Grid.n_GridElements;
    const int faces = m_SurfaceGrid.n_GridElements;
    const int* faceNodes = m_SurfaceGrid.getGridElementNodes();
    std::cout << "  Allocate surface nodes marker" << std::endl;
    m_Grid.allocateGridSurfaceNodes(nodes + s);
    int* surface = m_Grid.getGridSurfaceNodes();
    int marked = 0;
    // Each face has 12 slots, and a slot holding 0 is empty because node numbers start at 1. A
    // node shared by several faces is counted once, since its mark is already 1 when the next face
    // names it.
    for (long slot = 0; slot < 12L * faces; ++slot) {
        const int v = faceNodes[slot];
        if (v != 0 && surface[v - 1] != 1) {
            surface[v - 1] = 1;
            ++marked;
        }
    }
    inf1_.correlationNodes = marked;
    std::cout << "  " << marked << " Surface nodes extracted" << " from volume grid\n" << std::endl;

    // The kernel appends one node and one bar element per surface electrode to copies of
    // the mesh; the bar's first node is the nearest surface node.
    const int32_t ncond = geo1_.conductivityValues == 6 ? 6 : 1;
    // The copies get room for one extra element and one extra node per surface electrode: 1000
    // nodes and 3 electrodes give n1 = 1003. m_Grid keeps its own size and connectivity.
    const long e1 = elements + s, n1 = nodes + s;
    std::vector<int32_t> types(static_cast<size_t>(e1)), counts(static_cast<size_t>(e1)), knot(8 * static_cast<size_t>(e1));
    std::copy_n(m_Grid.getGridElementType(), elements, types.begin());
    std::copy_n(m_Grid.getGridElementNumberNodes(), elements, counts.begin());
    std::copy_n(m_Grid.getGridElementNodes(), 8L * elements, knot.begin());
    // No conductivities are taken over from the grid, so the kernel receives zeros here. After the
    // insertion only knot is read back; the other copies are dropped at the end of the method.
    std::vector<double> conductivity(static_cast<size_t>(ncond * e1)), xyz(static_cast<size_t>(3 * n1));
    const double* xyzGrid = m_Grid.getGridNodePosition();
    // Coordinates are stored as all x, then all y, then all z, and each of these columns grows
    // from nodes to n1 entries. With 100 nodes and 2 electrodes, y starts at 100 in the grid but
    // at 102 in the copy, so one block copy would shift y and z.
    for (int c = 0; c < 3; ++c) std::copy_n(xyzGrid + static_cast<long>(c) * nodes, nodes, xyz.begin() + c * n1);
    std::vector<int32_t> faceList(8 * static_cast<size_t>(faces)), faceCounts(static_cast<size_t>(faces));
    for (int f = 0; f < faces; ++f) {
        // The face list passed to the kernel has 8 slots per face instead of 12, so each face is
        // repacked with the new stride.
        std::copy_n(faceNodes + 12L * f, 8, faceList.begin() + 8L * f);
        faceCounts[static_cast<size_t>(f)] = m_SurfaceGrid.getGridElementNumberNodes()[f];
    }
    std::vector<double> surfacePositions;
    // Packed in the order of surfaceElectrodes, so that the k-th bar element belongs to
    // surfaceElectrodes[k - 1] when the nodes are read back below.
    for (int i : surfaceElectrodes) surfacePositions.insert(surfacePositions.end(), &positions[3 * i], &positions[3 * i] + 3);

    std::cout << "  Compute sensor elements" << std::endl;
    if (s > 0) {
        int32_t inserted = 0;
        kernelStep(where, [&] {
            fek::insertElectrodes({faceList.data(), faceCounts.data(), faces, 8},
                                  {types.data(), counts.data(), knot.data(), xyz.data(), conductivity.data(), elements,
                                   nodes, ncond},
                                  {surfacePositions.data(), s, false, false, 1.0}, inserted);
        });
    }
    std::cout << "  " << s << " Sensor elements computed\n" << std::endl;

    std::cout << "  Compute list of sensor nodes" << std::endl;
    m_Grid.allocateGridEvaluationNodes(nodes);
    int* evaluation = m_Grid.getGridEvaluationNodes();
    int reference = -1;
    for (int k = 1; k <= s; ++k) {
        const int electrode = surfaceElectrodes[static_cast<size_t>(k - 1)];
        // The bars follow the grid's own elements with 8 node slots each: with 500 elements the
        // first bar starts at knot[4000]. The node number read there counts from 1 and points into
        // the original grid, so it can index xyzGrid after subtracting 1.
        const int v = knot[8 * static_cast<size_t>(elements + k - 1)];
        assignChannel(evaluation, v, electrode + 1);
        std::cout << "  EEG-channel " << electrode + 1 << " : Label: " << electrodes.getElectrodeLabel(electrode)
                  << " : Node " << v << " :" << " x:" << xyzGrid[v - 1] << " y:" << xyzGrid[nodes + v - 1]
                  << " z:" << xyzGrid[2L * nodes + v - 1] << std::endl;
        if (k == 1) reference = v - 1;
    }
    for (int j = 0; j < d; ++j) {
        const int electrode = depthElectrodes[static_cast<size_t>(j)];
        const double* p = &positions[3 * static_cast<size_t>(electrode)];
        // The strict comparison below keeps the lowest node number on a tie. An empty grid, or
        // distances that are all NaN, leave nearest at -1 and end in the failure after the loop.
        double best = 1e50;
        int nearest = -1;
        for (int v = 0; v < nodes; ++v) {
            double squared = 0;
            for (int c = 0; c < 3; ++c) squared += std::pow(xyzGrid[static_cast<long>(c) * nodes + v] - p[c], 2);
            const double distance = std::sqrt(squared);
            if (distance < best) best = distance, nearest = v;
        }
        if (nearest < 0) gridFailure(where, "  No node of the grid for depth electrode " + std::to_string(electrode + 1));
        // The stored channel is the electrode's place among all electrodes, while the log line
        // numbers the depth electrodes by themselves. With labels A1, DEPTH1, A2, the electrode
        // DEPTH1 is stored as channel 2 and printed as iEEG-channel 1.
        assignChannel(evaluation, nearest + 1, electrode + 1);
        std::cout << "  iEEG-channel " << j + 1 << " : Label: " << electrodes.getElectrodeLabel(electrode)
                  << " : x:" << p[0] << " y:" << p[1] << " z:" << p[2] << std::endl;
        std::cout << "       Closest FE node: " << nearest + 1 << " : x:" << xyzGrid[nearest]
                  << " y:" << xyzGrid[nodes + nearest] << " z:" << xyzGrid[2L * nodes + nearest] << std::endl;
        std::cout << "      Distance: " << best << std::endl;
    }
    std::cout << "  Number of EEG-channels   " << n << std::endl;
    std::cout << "           sEEG-channels   " << s << std::endl;
    std::cout << "           iEEG-channels   " << d << std::endl;
    std::cout << "  Number of MEG-channels   " << meg1_.channels << "\n" << std::endl;

    // Without surface electrodes no bar supplied a reference, so the marked boundary node with the
    // smallest z is taken, the first one on a tie. Depth electrodes do not influence this choice.
    if (s == 0) {
        double lowest = 1e50;
        for (int v = 0; v < nodes; ++v)
            if (surface[v] != 0 && xyzGrid[2L * nodes + v] < lowest) lowest = xyzGrid[2L * nodes + v], reference = v;
        if (reference < 0) gridFailure(where, "  No surface node of the grid can be the reference node");
        std::cout << "  Node number with ZMIN: " << reference << " ZMIN= " << lowest << " (numbering starts with ZERO)"
                  << std::endl;
    }
    return reference;
}
