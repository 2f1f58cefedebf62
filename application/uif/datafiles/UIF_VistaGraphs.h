// Vertex graphs of result and data files: nodes of four float fields (type 1.0, then x,
// y, z), numbered from 1 in the order they are added; written alone or with a second
// graph, in text mode, without file-level attributes.
//
// Units: x, y, z as the caller gives them; nothing is converted here.
#ifndef UIF_DATAFILES_UIF_VISTAGRAPHS_H
#define UIF_DATAFILES_UIF_VISTAGRAPHS_H

#include "toolbox/fileio/vista/FIL_Vista_Graph.h"
#include "application/uif/datafiles/UIF_FailureNote.h"
#include "application/uif/datafiles/UIF_ResultFiles.h"

#include <string>

class UIF_VertexGraph {
public:
    /// A graph for capacity nodes (null when capacity is below 1).
    explicit UIF_VertexGraph(int capacity);
    ~UIF_VertexGraph();
    UIF_VertexGraph(const UIF_VertexGraph&) = delete;
    UIF_VertexGraph& operator=(const UIF_VertexGraph&) = delete;

    VGraph get() const { return m_graph; }
    /// Adds the next node at (x, y, z), stored as floats; returns its number.
    int add(double x, double y, double z);
    /// Writes this graph, followed by second when given, as the file name of the result
    /// set out (put in place when out is committed); false, with the reason noted in
    /// failure, when the file cannot be made or written.
    bool write(UIF_ResultFiles& out, const std::string& name, UIF_FailureNote& failure, VGraph second = nullptr) const;

private:
    VGraph m_graph;
    int m_count = 0;
};

#endif
