// Vertex graphs of result and data files.
#include "application/uif/datafiles/UIF_VistaGraphs.h"

#include "toolbox/fileio/vista/FIL_Vista_File.h"
#include "application/uif/datafiles/UIF_DataFileSupport.h"

#include <cstdio>

namespace {

// Vista handles a node through its VNode base, so the base record comes first and the field values
// follow it. Four values match the 4 VFloat fields per node that VCreateGraph is given.
struct VertexNode {
    VNodeBaseRec base;
    VFloat values[4];
};

}  // namespace

UIF_VertexGraph::UIF_VertexGraph(int capacity)
    : m_graph(capacity > 0 ? VCreateGraph(capacity, 4, VFloatRepn, 0) : nullptr)
{
}

UIF_VertexGraph::~UIF_VertexGraph()
{
    if (m_graph) VDestroyGraph(m_graph);
}

int UIF_VertexGraph::add(double x, double y, double z)
{
    VertexNode node{};
    node.values[0] = 1.0f;
    node.values[1] = static_cast<VFloat>(x);
    node.values[2] = static_cast<VFloat>(y);
    node.values[3] = static_cast<VFloat>(z);
    // The counter is raised before the call, so the first node goes in as number 1, the second as
    // 2.
    return VGraphAddAndGrow(m_graph, reinterpret_cast<VNode>(&node), ++m_count);
}

bool UIF_VertexGraph::write(UIF_ResultFiles& out, const std::string& name, UIF_FailureNote& failure,
                            VGraph second) const
{
    std::FILE* f = out.files().open(name);
    if (!f) return failure.noteWrite(name, out.files().failure());
    VGraph graphs[2] = {m_graph, second};
    // The graph count keeps a null second entry out of the write.
    return VWriteGraphs(f, nullptr, second ? 2 : 1, graphs) || out.writeFailed(name, failure);
}
