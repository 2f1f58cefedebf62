// Result files of fits, scans and distributed inverses: the Vista result graph with the
// result images and element primitives, and the Ezu dipole file with inline matrices or
// binary side files. The files of one call are one set.
#include "application/uif/datafiles/UIF2_c.h"

#include "application/uif/settings/ReferenceDataSettings_c.h"
#include "application/uif/datafiles/UIF_DataFileSupport.h"
#include "application/uif/datafiles/UIF_ResultFiles.h"
#include "application/uif/datafiles/UIF_ResultLayout.h"
#include "application/uif/datafiles/UIF_VistaGraphs.h"
#include "toolbox/container/CON_Block_t.h"
#include "toolbox/fileio/FIL_IOEngine_c.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <cstdio>
#include <iostream>
#include <vector>

namespace {

/// The element list of a source-space grid, its kind decided by the first element.
struct Elements {
    int count = 0;
    // Flat list with stride() entries per element, holding node numbers that start at 1; 0 marks
    // an unused slot. It may be null only when count is 0, and the caller keeps ownership.
    const int* nodes = nullptr;
    bool volume = false;
    // Slots reserved per element, which can exceed the slots used: a triangle fills 3 of 4 and a
    // tetrahedron 4 of 8.
    int stride() const { return volume ? 8 : 4; }
    /// Nodes of element e used by its kind: 3 (triangle), 4 (quadrilateral, tetrahedron), 8.
    int used() const
    {
        // Reads the first element only, so the list must not be empty. {1,2,3,0} in a surface list
        // means triangles; in a volume list a zero in the sixth slot means tetrahedra.
        if (volume) return nodes[5] == 0 ? 4 : 8;
        return nodes[3] == 0 ? 3 : 4;
    }
    bool triangles() const { return count > 0 && !volume && nodes[3] == 0; }
    // With stride 4, element 2 and slot 1 read entry 9. The index is widened before multiplying so
    // that a long list does not overflow int.
    int node(int e, int k) const { return nodes[static_cast<size_t>(e) * stride() + k]; }

    /// Every used node number must name a result position.
    bool valid(int positions) const
    {
        // Must succeed before primitives() or the polygon export uses the list. An empty list
        // passes without nodes being read, since used() is called only inside the loop.
        if (count > 0 && !nodes) return false;
        for (int e = 0; e < count; ++e)
            for (int k = 0; k < used(); ++k)
                if (node(e, k) < 1 || node(e, k) > positions) {
                    std::printf("Error: element %d names node %d outside 1..%d\n", e + 1, node(e, k), positions);
                    return false;
                }
        return true;
    }
};

// Makes a zero-filled float image with one row and one column per vertex. The bands must equal
// frames times components: 4 time steps of a 3-vector need 12 bands. Pixels that the caller leaves
// unset stay 0.
VImage resultImage(int bands, int columns, int frames, int components, const char* repn, const char* interp)
{
    VImage image = VCreateImage(bands, 1, columns, VFloatRepn);
    if (!image) return nullptr;
    VFillImage(image, -1, 0.0);
    VSetBandInterp(image, VBandInterpNone, frames, VBandInterpNone, 1, VBandInterpNone, 1, VBandInterpNone,
                   components);
    VSetAttr(image->attributes, "sampleInterval", nullptr, VFloatRepn, 1.0f);
    VSetAttr(image->attributes, "component_repn", nullptr, VStringRepn, repn);
    VSetAttr(image->attributes, "component_interp", nullptr, VStringRepn, interp);
    return image;
}

/// The primitives graph of the elements; links of each element added to the vertices.
VGraph primitives(const Elements& el, VGraph vertices)
{
    const int used = el.used();
    // The extra field holds the node count that precedes the node numbers in each record.
    VGraph graph = VCreateGraph(el.count, used + 1, VLongRepn, 0);
    if (!graph) return nullptr;
    // One zeroed buffer serves all elements. It has room for the node header and nine VLong
    // fields, the most an element with 8 nodes needs.
    std::vector<char> record(sizeof(VNodeBaseRec) + sizeof(VLong) * 9 + 8, 0);
    for (int e = 0; e < el.count; ++e) {
        VLong fields[9] = {used};
        // Triangles are stored with reversed orientation: nodes 1, 2, 3 become the fields 3, 3, 2,
        // 1, the first being the count. Other kinds keep their order.
        for (int k = 0; k < used; ++k)
            fields[1 + k] = el.triangles() ? el.node(e, 2 - k) : el.node(e, k);
        // The fields go where the node's data part begins, after the header, and only the used
        // ones are copied.
        std::memcpy(record.data() + offsetof(VNodestruct, data), fields, sizeof(VLong) * (used + 1));
        VGraphAddAndGrow(graph, reinterpret_cast<VNode>(record.data()), e + 1);
        auto link = [&](int a, int b) { linkNodes(vertices, el.node(e, a), el.node(e, b)); };
        if (used == 8) {
            // Each pass adds one edge of the ring 0 to 3, one of the ring 4 to 7 and the edge
            // between them. For k = 3 these are 3-0, 7-4 and 3-7; four passes give the 12 edges of
            // a hexahedron.
            for (int k = 0; k < 4; ++k) {
                link(k, (k + 1) % 4);
                link(4 + k, 4 + (k + 1) % 4);
                link(k, k + 4);
            }
        } else {
            // The modulo closes the ring, so a triangle gets the edges 0-1, 1-2 and 2-0.
            for (int k = 0; k < used; ++k) link(k, (k + 1) % used);
        }
    }
    VSetAttr(graph->attributes, "primitive_interp", nullptr, VStringRepn, el.volume ? "volume" : "surface");
    VSetAttr(graph->attributes, "component_interp", nullptr, VStringRepn, "FIL_Primitive");
    VSetAttr(graph->attributes, "implicit_links", nullptr, VStringRepn, "true");
    return graph;
}

bool cannotCreateImage()
{
    std::cout << "write result : cannot create attribute image" << std::endl;
    return false;
}

// Prints the moment as a unit vector plus an amplitude. Direction (0.6, 0, 0.8) with magnitude 50
// gives (30, 0, 40), length 50, and is shown as (0.6, 0, 0.8) again.
void printMovingDipole(const UIF_ResultLayout& r, int i, int t)
{
    const auto p = r.positionMm(i, t);
    const auto d = r.direction(i, t);
    const double mag = r.magnitude(i, t);
    double moment[3], length = 0.0;
    for (int k = 0; k < 3; ++k) {
        moment[k] = d[static_cast<size_t>(k)] * mag;
        length += moment[k] * moment[k];
    }
    length = std::sqrt(length);
    // A zero moment has no direction, so it is printed as 0 0 0 instead of dividing by zero.
    const double scale = length > 0.0 ? 1.0 / length : 0.0;
    std::cout << "Dipol " << i + 1 << ": " << std::endl
              << "Location: x=" << p[0] << " y=" << p[1] << " z=" << p[2] << std::endl
              << "Moment: x=" << moment[0] * scale << " y=" << moment[1] * scale << " z=" << moment[2] * scale << std::endl
              << "Amplitude=" << length << std::endl;
}

// Adds the vertices first, then the images whose columns refer to them, then the optional element
// graph, and writes everything at the end.
bool writeVistaResult(const std::string& name, const UIF_ResultLayout& r, const Elements& el, const UIF2_c& layer,
                      UIF_ResultFiles& out, UIF_FailureNote& failure)
{
    const bool moving = r.model == Model_Moving;
    // A moving dipole needs its own vertex for each time step: 2 dipoles over 5 steps give 10
    // nodes. Other models share one vertex per position, and a single fixed dipole gets a second
    // one for its line.
    const int nodes = moving ? r.n * r.T : (r.n == 1 && r.model == Model_Fixed ? 2 : r.n);
    UIF_VertexGraph graph(nodes);
    if (!graph.get()) return cannotCreateImage();
    VAttrList attributes = graph.get()->attributes;
    uif_writePatientAttributes(attributes, layer);
    VSetAttr(attributes, "component_interp", nullptr, VStringRepn, "vertex");
    VSetAttr(attributes, "vertex_interp", nullptr, VStringRepn,
             r.model == Model_Scalar ? "source position" : "dipole position");
    const int steps = moving ? r.T : 1;
    // Time is the outer loop, so the vertices of one step are consecutive. Links join neighbours
    // within a step and do not connect one step to the next.
    for (int t = 0; t < steps; ++t)
        for (int i = 0; i < r.n; ++i) {
            const auto p = r.positionMm(i, t);
            const int id = graph.add(p[0], p[1], p[2]);
            if (i > 0) linkNodes(graph.get(), id - 1, id);
        }
    // Only the single fixed dipole reserved more nodes than the loop added; for it nodes is 2 and
    // the loop added 1.
    if (nodes > r.n * steps) {  // a single fixed dipole is drawn as a line to the origin
        graph.add(0, 0, 0);
        linkNodes(graph.get(), 1, 2);
    }
    // One column per graph node. The added origin vertex has a column too, which keeps the zeros
    // from resultImage.
    const int columns = moving ? r.n * r.T : nodes;
    if (r.model == Model_Scalar) {
        VImage scalar = resultImage(r.T, columns, r.T, 1, "scalar", "scan metric ");
        if (!scalar) return cannotCreateImage();
        for (int t = 0; t < r.T; ++t)
            for (int i = 0; i < r.n; ++i) VSetPixel(scalar, t, 0, i, r.magnitude(i, t));
        VSetAttr(attributes, "ScalarField", nullptr, VImageRepn, scalar);
    } else {
        // Each time step takes three consecutive bands for x, y and z, so step 2 uses bands 6 to
        // 8.
        VImage field = resultImage(3 * r.T, columns, r.T, 3, "vector3", "dipole nAm");
        if (!field) return cannotCreateImage();
        for (int t = 0; t < r.T; ++t)
            for (int i = 0; i < r.n; ++i) {
                const auto d = r.direction(i, t);
                for (int k = 0; k < 3; ++k)
                    VSetPixel(field, 3 * t + k, 0, moving ? r.column(i, t) : i, r.magnitude(i, t) * d[static_cast<size_t>(k)]);
                if (moving) printMovingDipole(r, i, t);
            }
        VSetAttr(attributes, "DipoleField", nullptr, VImageRepn, field);
        // Moving dipoles get the vector field only; the fixed and rotating branches of this test
        // also store the length as a scalar image.
        if (!moving) {
            VImage magnitude = resultImage(r.T, columns, r.T, 1, "scalar", "magnitude nAm");
            if (!magnitude) return cannotCreateImage();
            for (int t = 0; t < r.T; ++t)
                for (int i = 0; i < r.n; ++i) VSetPixel(magnitude, t, 0, i, r.magnitude(i, t));
            VSetAttr(attributes, "MagnitudeField", nullptr, VImageRepn, magnitude);
        }
    }
    VGraph second = nullptr;
    // Elements name positions by number, which fits the vertices only when there is one per
    // position, so moving results are written without them.
    if (!moving && el.count > 0) {
        second = primitives(el, graph.get());
        if (!second) return cannotCreateImage();
    }
    const bool ok = graph.write(out, name, failure, second);
    // The element graph is handed to write as a separate argument and is released here whether or
    // not writing succeeded.
    if (second) VDestroyGraph(second);
    if (!ok) return false;
    std::cout << std::endl << "Result written to file " << name << std::endl;
    return true;
}

/// Writes one matrix item inline or as a side file base + extension beside the file.
class DipoleItems {
public:
    // Keeps a reference to the file, so the file must outlive this object; the base name is held
    // as a copy.
    DipoleItems(FIL_IOEngine_c& file, const std::string& base, bool inline_) : f(file), base(base), inlineForm(inline_) {}

    bool matrix(const char* key, const CON_Matrix_t<float>& m, const char* extension)
    {
        // Inline form puts the values into the dipole file as text items; otherwise the item
        // carries the side file name, such as base + ".pos". The two methods below choose in the
        // same way.
        return inlineForm ? f.WriteItem(key, m, Float) : f.WriteItem(key, base + extension, m);
    }
    bool block(const char* key, const CON_Block_t<float>& b, const char* extension)
    {
        return inlineForm ? f.WriteItem(key, b, Float) : f.WriteItem(key, base + extension, b);
    }
    bool integers(const char* key, const CON_Matrix_t<int>& m, const char* extension)
    {
        return inlineForm ? f.WriteItem(key, m, Int) : f.WriteItem(key, base + extension, m);
    }

private:
    FIL_IOEngine_c& f;
    const std::string base;
    const bool inlineForm;
};

// Writes header, optional polygons, then positions, moments and magnitudes. The first failed step
// is noted with the file's own failure and ends the writing.
bool writeEzuDipoles(const std::string& name, const UIF_ResultLayout& r, const Elements& el,
                     const ReferenceDataSettings_c& s, bool inlineForm, UIF_ResultFiles& out, UIF_FailureNote& failure)
{
    FIL_IOEngine_c file(name);
    if (!file.openToWrite(out.files())) return failure.noteWrite(name, file.failure());
    // Indexed by r.model, so the order must follow the values of ModelType_e; the caller has
    // already refused models outside that range.
    static const char* const comments[] = {"#Moving Dipoles", "#Rotating Dipoles", "#Fixed Dipoles",
                                           "#Scalar values at positions"};
    const bool scalar = r.model == Model_Scalar;
    // A negative start sample counts as 0. With start time 10, start sample 5 and sample time 2
    // the axis starts at 20.
    const double start = s.m_starttime + static_cast<double>(std::max(s.m_startsample, 0L)) * s.m_sampletime;
    // The stop time is computed from the step count if none is set or if the start was shifted by
    // samples. From start 20 with 3 steps of 2 it is 24, written as 20.000000(2.000000)24.000000.
    const double stop =
        s.m_stoptime == 0.0 || s.m_startsample > 0 ? start + (r.T - 1) * s.m_sampletime : s.m_stoptime;
    char axis[256];
    std::snprintf(axis, sizeof axis, "%lf(%lf)%lf", start, s.m_sampletime, stop);
    bool ok = file.WriteSingleItem(comments[r.model], " ", String) && file.WriteSingleItem("UnitPosition", "mm", String) &&
              file.WriteSingleItem("UnitMoment", scalar ? "" : "nAm", String) &&
              file.WriteSingleItem("NumberPositions=", r.n, Int) && file.WriteSingleItem("NumberTimeSteps=", r.T, Int) &&
              file.WriteSingleItem("TimeSteps", axis, String);
    if (!ok) return failure.noteWrite(name, file.failure());
    if (!scalar)
        std::cout << std::endl << "NumberPositions= " << r.n << std::endl << "StartTime= " << start << std::endl
                  << "NumberTimeSteps= " << r.T << std::endl;
    DipoleItems items(file, uif_swapExtension(uif_withoutFolder(name), ""), inlineForm);
    // Only triangle lists are exported as polygons; quadrilaterals and volume elements are left
    // out of the dipole file.
    if (el.triangles()) {
        CON_Matrix_t<int> polygons;
        polygons.allocate(el.count, 3);
        for (int e = 0; e < el.count; ++e)
            for (int k = 0; k < 3; ++k) polygons[e][k] = el.node(e, k) - 1;
        if (!file.WriteSingleItem("NumberPolygons=", el.count, Int) || !items.integers("Polygons", polygons, ".pol"))
            return failure.noteWrite(name, file.failure());
    }
    CON_Matrix_t<float> positions, magnitudes, fixedMoments;
    positions.allocate(r.n, 3);
    magnitudes.allocate(r.n, r.T);
    fixedMoments.allocate(r.n, 3);
    // Indexed by dipole, time step and axis, and filled only for the moving and rotating models.
    CON_Block_t<float> movingPositions(r.n, r.T, 3, 0.0f), moments(r.n, r.T, 3, 0.0f);
    for (int i = 0; i < r.n; ++i) {
        const auto p = r.positionMm(i, 0);
        // Scalar results do not ask the layout for a direction; the x axis stands in, so that
        // MomentsFixed still has a row for each position.
        const auto d = scalar ? std::array<double, 3>{1.0, 0.0, 0.0} : r.direction(i, 0);
        for (int k = 0; k < 3; ++k) {
            positions[i][k] = static_cast<float>(p[static_cast<size_t>(k)]);
            fixedMoments[i][k] = static_cast<float>(d[static_cast<size_t>(k)]);
        }
        for (int t = 0; t < r.T; ++t) {
            magnitudes[i][t] = static_cast<float>(r.magnitude(i, t));
            // The magnitude is needed for each model, so it is stored before the steps of fixed
            // and scalar results are skipped.
            if (r.model != Model_Moving && r.model != Model_Rotating) continue;
            const auto pt = r.positionMm(i, t);
            const auto dt = r.direction(i, t);
            for (int k = 0; k < 3; ++k) {
                movingPositions[i][t][k] = static_cast<float>(pt[static_cast<size_t>(k)]);
                moments[i][t][k] = static_cast<float>(dt[static_cast<size_t>(k)]);
            }
        }
    }
    // The model decides which quantities vary with time. Rotating keeps the positions of step 0
    // but has moments per step, moving has both per step, and fixed takes both from step 0.
    // Moments hold the direction alone, with the strength in Magnitudes.
    switch (r.model) {
    case Model_Rotating:
        ok = items.matrix("PositionsFixed", positions, ".pos") && items.block("MomentsRotating", moments, ".dmo") &&
             items.matrix("Magnitudes", magnitudes, ".dmg");
        break;
    case Model_Moving:
        ok = items.block("PositionsMoving", movingPositions, ".pos") && items.block("MomentsRotating", moments, ".dmo") &&
             items.matrix("Magnitudes", magnitudes, ".dmg");
        break;
    case Model_Fixed:
        ok = items.matrix("PositionsFixed", positions, ".pos") && items.matrix("MomentsFixed", fixedMoments, ".dmo") &&
             items.matrix("Magnitudes", magnitudes, ".dmg");
        break;
    default:
        ok = items.matrix("PositionsFixed", positions, ".pos") && items.matrix("Magnitudes", magnitudes, ".dmg") &&
             items.matrix("MomentsFixed", fixedMoments, ".dmo");
        break;
    }
    // The file is completed only after the last item; the set as a whole is committed later by the
    // caller.
    if (!ok || !file.commitWritten()) return failure.noteWrite(name, file.failure());
    std::cout << std::endl << "Result written to file " << name << std::endl;
    return true;
}

}  // namespace

// Refuses unsupported combinations, checks layout, values and elements, and only then opens files.
// The Vista and Ezu files belong to one set, so a failure in the second also leaves the first
// uncommitted.
bool UIF2_c::uif2_write_ResultData(std::string outResultFilename, CON_Matrix_t<double>& outResult,
                                   ReferenceDataSettings_c& ReferenceDataSettings, ModelType_e ModelType,
                                   int nDipoles, ResultFileType_e FileType, int nElements, int* ElementNodes,
                                   int inVolume)
{
    // VistaEzuOut and VistaAsciiOut set both flags and so request both files.
    const bool vista = FileType == VistaOut || FileType == VistaEzuOut || FileType == VistaAsciiOut;
    const bool ezu = FileType == EzuOut || FileType == VistaEzuOut || FileType == VistaAsciiOut;
    // Rotating results have no Vista form here, so VistaOut alone is refused. The combined types
    // accept them and write just the dipole file.
    if (ModelType < Model_Moving || ModelType > Model_Scalar || !(vista || ezu) ||
        (FileType == VistaOut && ModelType == Model_Rotating)) {
        uif_formatNotSupported();
        return false;
    }
    const UIF_ResultLayout layout(outResult, ModelType, nDipoles);
    if (!layout.valid() || !layout.finite(failure())) return false;
    Elements elements;
    // A negative element count is treated as an empty list.
    elements.count = std::max(nElements, 0);
    elements.nodes = ElementNodes;
    elements.volume = inVolume != 0;
    // Node numbers are checked against the dipole count, since each one must refer to a position
    // in the written files.
    if (!elements.valid(nDipoles)) return false;

    UIF_ResultFiles out(m_ResultFiles);
    if (vista && ModelType != Model_Rotating) {
        // A single-file type uses the given name unchanged; the combined types add ".v" and ".dip"
        // to keep the two files apart.
        const std::string name = FileType == VistaOut ? outResultFilename : outResultFilename + ".v";
        if (!writeVistaResult(name, layout, elements, *this, out, failure())) return false;
    }
    if (ezu) {
        const std::string name = FileType == EzuOut ? outResultFilename : outResultFilename + ".dip";
        // Only VistaAsciiOut asks for inline matrices; EzuOut and VistaEzuOut put them into side
        // files.
        if (!writeEzuDipoles(name, layout, elements, ReferenceDataSettings, FileType == VistaAsciiOut, out, failure()))
            return false;
    }
    return out.commit(failure());
}
