/*
 * Stores a grid as separate vectors and matrices: node positions and directions by column, element
 * node lists, node maps, flags and patches. Nodes appended one at a time collect in growth
 * buffers, and settleAppendedNodes merges them in one copy before the position, direction and
 * source-flag accessors use those fields. getNodeNeighbours answers from the asymmetric node map
 * if there is one, otherwise from a neighbour index built on first need and dropped whenever
 * positions may change. Both deferred steps happen inside const members, so they run under
 * m_deferredWorkMutex; the members that change the grid take no lock for their own writes.
 */
#include "dorvane_toolbox/grid/Grid_c.h"

#include "dorvane_toolbox/grid/GridNeighbourIndex.h"
#include "toolbox/utilities/ContractCheck.h"
#include "toolbox/utilities/UTI_FatalExit.h"

#include <algorithm>
#include <string>

namespace {

// Null for an empty vector, so that callers of the raw-pointer getters can test whether there is
// anything to read or write.
template <class T>
T* firstElement(CON_Vector_t<T>& v)
{
    return v.length() > 0 ? v.getdata() : nullptr;
}

// The pointer covers the matrix row by row: fillNodePositions writes coordinate c of node v at c *
// n + v. Both dimensions must be non-zero, otherwise the result is null.
double* firstElement(CON_Matrix_t<double>& m)
{
    return m.height() > 0 && m.length() > 0 ? m.getdata() : nullptr;
}

/// Appends one value to a vector (the vector grows by one).
void appendValue(CON_Vector_t<int>& v, int value)
{
    // Each append copies the whole vector, so a long series costs quadratic time. Pointers fetched
    // from a getter before an append must be fetched again.
    CON_Vector_t<int> grown(static_cast<int>(v.length()) + 1, 0);
    for (unsigned i = 0; i < v.length(); ++i) grown[static_cast<int>(i)] = v[static_cast<int>(i)];
    grown[static_cast<int>(v.length())] = value;
    v = std::move(grown);
}

// Overwrites an existing entry and never grows the map: with 4 entries, indexes 0 to 3 are
// accepted. A refused call changes nothing.
bool setMapValue(CON_Vector_t<int>& map, long index, int value)
{
    if (index < 0 || index >= static_cast<long>(map.length()) || value < 0) return false;
    map[static_cast<int>(index)] = value;
    return true;
}

bool appendMapValue(CON_Vector_t<int>& map, int value)
{
    if (value < 0) return false;
    appendValue(map, value);
    return true;
}

/// A rows x (columns of m + appended) matrix: m's columns, then the appended columns,
/// given column by column in `appended`.
void appendColumns(CON_Matrix_t<double>& m, unsigned rows, const std::vector<double>& appended)
{
    // Six buffered values with 3 rows make 2 new columns; rows must not be zero.
    const unsigned added = static_cast<unsigned>(appended.size() / rows);
    const unsigned old = m.length();
    CON_Matrix_t<double> grown(rows, old + added, 0.0);
    for (unsigned r = 0; r < rows; ++r) {
        double* target = grown.rowdata(static_cast<int>(r));
        // The guard keeps rowdata from being called on a matrix without columns, which may have no
        // rows either.
        if (old > 0) std::copy(m.rowdata(static_cast<int>(r)), m.rowdata(static_cast<int>(r)) + old, target);
        // Turns the node-by-node buffer into rows: with 3 rows, y of appended node 1 comes from
        // position 1 * 3 + 1 = 4.
        for (unsigned c = 0; c < added; ++c) target[old + c] = appended[static_cast<size_t>(c) * rows + r];
    }
    m = std::move(grown);
}

}  // namespace

Grid_c::Grid_c() = default;

// Written out because a mutex member cannot be copied. The neighbour index is not copied either;
// the new grid builds its own on demand.
Grid_c::Grid_c(const Grid_c& other)
{
    copyFrom(other);
}

Grid_c& Grid_c::operator=(const Grid_c& other)
{
    if (this != &other) copyFrom(other);
    return *this;
}

Grid_c::~Grid_c() = default;

// Fields are copied one by one, so a field added to the class must be added here too, or copies
// silently lose it.
void Grid_c::copyFrom(const Grid_c& other)
{
    // Both grids are settled first. The source's buffered nodes would otherwise be missing from
    // the copy, and this grid's own buffered nodes would later be appended to the copied ones.
    other.settleAppendedNodes();
    settleAppendedNodes();
    forgetNeighbourIndex();
    n_GridNodes = other.n_GridNodes;
    n_GridNodePartitions = other.n_GridNodePartitions;
    n_GridElements = other.n_GridElements;
    n_GridElementPartitions = other.n_GridElementPartitions;
    n_GridNodeMapLengthSymmetric = other.n_GridNodeMapLengthSymmetric;
    n_GridNodeMapLengthAsymmetric = other.n_GridNodeMapLengthAsymmetric;
    m_bIsSurfaceGrid = other.m_bIsSurfaceGrid;
    m_bIsIsomorphGrid = other.m_bIsIsomorphGrid;
    m_bIs3_D_Grid = other.m_bIs3_D_Grid;
    m_eGrid_Compartement = other.m_eGrid_Compartement;
    m_GridElementType = other.m_GridElementType;
    m_GridElementNumberNodes = other.m_GridElementNumberNodes;
    m_GridElementNodes = other.m_GridElementNodes;
    m_GridElementNodesIndex = other.m_GridElementNodesIndex;
    m_GridElementConductivity = other.m_GridElementConductivity;
    m_GridNodeDirichletIndex = other.m_GridNodeDirichletIndex;
    m_GridNodeDirichletPotential = other.m_GridNodeDirichletPotential;
    m_GridNodePosition = other.m_GridNodePosition;
    m_GridNodeSourceDirections = other.m_GridNodeSourceDirections;
    m_GridNodeMapDiagonalIndexSymmetric = other.m_GridNodeMapDiagonalIndexSymmetric;
    m_GridNodeMapIndexSymmetric = other.m_GridNodeMapIndexSymmetric;
    m_GridNodeMapDiagonalIndexAsymmetric = other.m_GridNodeMapDiagonalIndexAsymmetric;
    m_GridNodeMapIndexAsymmetric = other.m_GridNodeMapIndexAsymmetric;
    m_GridElementPartition = other.m_GridElementPartition;
    m_GridNodePartition = other.m_GridNodePartition;
    m_GridSurfaceNodes = other.m_GridSurfaceNodes;
    m_GridEvaluationNodes = other.m_GridEvaluationNodes;
    m_GridSourceSpaceNodes = other.m_GridSourceSpaceNodes;
    m_GridNodeElements = other.m_GridNodeElements;
    m_GridSurfaceNormals = other.m_GridSurfaceNormals;
    m_patches = other.m_patches;
    m_nodeIndex = other.m_nodeIndex;
}

// ---------------------------------------------------------------- growth buffer

void Grid_c::settleAppendedNodes() const
{
    // The common case, nothing buffered, costs one atomic read and no lock. The acquire pairs with
    // the release store at the end, so a thread that reads false also sees the merged fields.
    if (!m_hasAppendedNodes.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> lock(m_deferredWorkMutex);
    // Tested again under the lock, because another thread may have merged the buffers while this
    // one waited.
    if (!m_hasAppendedNodes.load(std::memory_order_relaxed)) return;
    if (!m_appendedPositions.empty()) {
        appendColumns(m_GridNodePosition, 3, m_appendedPositions);
        m_appendedPositions.clear();
    }
    if (!m_appendedDirections.empty()) {
        appendColumns(m_GridNodeSourceDirections, m_appendedDirectionRows, m_appendedDirections);
        m_appendedDirections.clear();
    }
    if (m_appendedSourceFlags > 0) {
        const int old = static_cast<int>(m_GridSourceSpaceNodes.length());
        // The new vector starts filled with 1 and the old flags are copied over its front: 3 old
        // flags and 2 appended source nodes give length 5 with the last two set.
        CON_Vector_t<int> grown(old + m_appendedSourceFlags, 1);
        for (int i = 0; i < old; ++i) grown[i] = m_GridSourceSpaceNodes[i];
        m_GridSourceSpaceNodes = std::move(grown);
        m_appendedSourceFlags = 0;
    }
    // Cleared last; an earlier store would let other threads skip the lock and read fields that
    // are still being replaced.
    m_hasAppendedNodes.store(false, std::memory_order_release);
}

// Takes no lock and destroys the index, so no getNodeNeighbours call may be running on this grid:
// that method uses the index after releasing the mutex.
void Grid_c::forgetNeighbourIndex()
{
    m_neighbourIndex.reset();
}

// Gives the row count a new direction must match, from the settled matrix or else from the buffer.
// Zero means that none is fixed yet and the first direction decides.
unsigned Grid_c::directionRowsForAppend() const
{
    if (m_GridNodeSourceDirections.length() > 0) return m_GridNodeSourceDirections.height();
    if (!m_appendedDirections.empty()) return m_appendedDirectionRows;
    return 0;
}

// ---------------------------------------------------------------- field access

void Grid_c::allocateGridElementType(int n) { m_GridElementType.allocate(n); }
// The accessors from here to the node maps do not settle, because buffered nodes affect only
// positions, directions and source flags.
int* Grid_c::getGridElementType() { return firstElement(m_GridElementType); }
void Grid_c::deleteGridElementType() { m_GridElementType.clear(); }
void Grid_c::allocateGridElementNumberNodes(int n) { m_GridElementNumberNodes.allocate(n); }
int* Grid_c::getGridElementNumberNodes() { return firstElement(m_GridElementNumberNodes); }
void Grid_c::deleteGridElementNumberNodes() { m_GridElementNumberNodes.clear(); }
void Grid_c::allocateGridElementNodes(int n) { m_GridElementNodes.allocate(n); }
int* Grid_c::getGridElementNodes() { return firstElement(m_GridElementNodes); }
void Grid_c::deleteGridElementNodes() { m_GridElementNodes.clear(); }
void Grid_c::allocateGridElementNodesIndex(int n) { m_GridElementNodesIndex.allocate(n); }
int* Grid_c::getGridElementNodesIndex() { return firstElement(m_GridElementNodesIndex); }
void Grid_c::deleteGridElementNodesIndex() { m_GridElementNodesIndex.clear(); }
void Grid_c::allocateGridElementConductivity(int rows, int columns) { m_GridElementConductivity.allocate(rows, columns); }
double* Grid_c::getGridElementConductivity() { return firstElement(m_GridElementConductivity); }
void Grid_c::deleteGridElementConductivity() { m_GridElementConductivity.clear(); }
void Grid_c::allocateGridNodeDirichletIndex(int n) { m_GridNodeDirichletIndex.allocate(n); }
int* Grid_c::getGridNodeDirichletIndex() { return firstElement(m_GridNodeDirichletIndex); }
void Grid_c::deleteGridNodeDirichletIndex() { m_GridNodeDirichletIndex.clear(); }
void Grid_c::allocateGridNodeDirichletPotential(int n) { m_GridNodeDirichletPotential.allocate(n); }
double* Grid_c::getGridNodeDirichletPotential() { return firstElement(m_GridNodeDirichletPotential); }
void Grid_c::deleteGridNodeDirichletPotential() { m_GridNodeDirichletPotential.clear(); }
void Grid_c::allocateGridNodeMapDiagonalIndexSymmetric(int n) { m_GridNodeMapDiagonalIndexSymmetric.allocate(n); }
int* Grid_c::getGridNodeMapDiagonalIndexSymmetric() { return firstElement(m_GridNodeMapDiagonalIndexSymmetric); }
void Grid_c::deleteGridNodeMapDiagonalIndexSymmetric() { m_GridNodeMapDiagonalIndexSymmetric.clear(); }
void Grid_c::allocateGridNodeMapIndexSymmetric(int n) { m_GridNodeMapIndexSymmetric.allocate(n); }
int* Grid_c::getGridNodeMapIndexSymmetric() { return firstElement(m_GridNodeMapIndexSymmetric); }
void Grid_c::deleteGridNodeMapIndexSymmetric() { m_GridNodeMapIndexSymmetric.clear(); }
void Grid_c::allocateGridNodeMapDiagonalIndexAsymmetric(int n) { m_GridNodeMapDiagonalIndexAsymmetric.allocate(n); }
int* Grid_c::getGridNodeMapDiagonalIndexAsymmetric() { return firstElement(m_GridNodeMapDiagonalIndexAsymmetric); }
void Grid_c::deleteGridNodeMapDiagonalIndexAsymmetric() { m_GridNodeMapDiagonalIndexAsymmetric.clear(); }
void Grid_c::allocateGridNodeMapIndexAsymmetric(int n) { m_GridNodeMapIndexAsymmetric.allocate(n); }
int* Grid_c::getGridNodeMapIndexAsymmetric() { return firstElement(m_GridNodeMapIndexAsymmetric); }
void Grid_c::deleteGridNodeMapIndexAsymmetric() { m_GridNodeMapIndexAsymmetric.clear(); }

// Merges the buffers first, so that nodes still waiting are not appended behind the newly
// allocated columns later. n_GridNodes is left as it is; the caller sets it, as fillNodePositions
// does.
void Grid_c::allocateGridNodePosition(int rows, int columns)
{
    settleAppendedNodes();
    forgetNeighbourIndex();
    m_GridNodePosition.allocate(rows, columns);
}
// The caller may write through the pointer, so the index is dropped beforehand. Fetch the pointer
// anew before writing again after a neighbour query, or the index built by that query keeps the
// old positions.
double* Grid_c::getGridNodePosition()
{
    settleAppendedNodes();
    forgetNeighbourIndex();
    return firstElement(m_GridNodePosition);
}
void Grid_c::deleteGridNodePosition()
{
    settleAppendedNodes();
    forgetNeighbourIndex();
    m_GridNodePosition.clear();
}
void Grid_c::allocateGridNodeSourceDirections(int rows, int columns)
{
    // The index depends on positions alone, so the direction accessors settle without dropping it.
    settleAppendedNodes();
    m_GridNodeSourceDirections.allocate(rows, columns);
}
double* Grid_c::getGridNodeSourceDirections()
{
    settleAppendedNodes();
    return firstElement(m_GridNodeSourceDirections);
}
void Grid_c::deleteGridNodeSourceDirections()
{
    settleAppendedNodes();
    m_GridNodeSourceDirections.clear();
}

void Grid_c::allocateGridElementPartition(int n) { m_GridElementPartition.allocate(n); }
int* Grid_c::getGridElementPartition() { return firstElement(m_GridElementPartition); }
void Grid_c::deleteGridElementPartition() { m_GridElementPartition.clear(); }
void Grid_c::allocateGridNodePartition(int n) { m_GridNodePartition.allocate(n); }
int* Grid_c::getGridNodePartition() { return firstElement(m_GridNodePartition); }
void Grid_c::allocateGridSurfaceNodes(int n) { m_GridSurfaceNodes.allocate(n); }
int* Grid_c::getGridSurfaceNodes() { return firstElement(m_GridSurfaceNodes); }
void Grid_c::deleteGridSurfaceNodes() { m_GridSurfaceNodes.clear(); }
void Grid_c::allocateGridEvaluationNodes(int n) { m_GridEvaluationNodes.allocate(n); }
int* Grid_c::getGridEvaluationNodes() { return firstElement(m_GridEvaluationNodes); }
void Grid_c::deleteGridEvaluationNodes() { m_GridEvaluationNodes.clear(); }
void Grid_c::allocateGridSourceSpaceNodes(int n)
{
    // Flags still waiting would otherwise be appended behind the n new ones at the next merge.
    settleAppendedNodes();
    m_GridSourceSpaceNodes.allocate(n);
}
int* Grid_c::getGridSourceSpaceNodes()
{
    settleAppendedNodes();
    return firstElement(m_GridSourceSpaceNodes);
}
void Grid_c::allocateGridNodeElements(int n) { m_GridNodeElements.allocate(n); }
std::set<int>* Grid_c::getGridNodeElements()
{
    return m_GridNodeElements.length() > 0 ? m_GridNodeElements.getdata() : nullptr;
}
void Grid_c::deleteGridNodeElements() { m_GridNodeElements.clear(); }
void Grid_c::allocateGridSurfaceNormals(int rows, int columns) { m_GridSurfaceNormals.allocate(rows, columns); }
double* Grid_c::getGridSurfaceNormals() { return firstElement(m_GridSurfaceNormals); }
void Grid_c::deleteGridSurfaceNormals() { m_GridSurfaceNormals.clear(); }

// ---------------------------------------------------------------- node maps

bool Grid_c::GridNodeMapDiagonalIndexSymmetricSetValue(long index, int value)
{
    return setMapValue(m_GridNodeMapDiagonalIndexSymmetric, index, value);
}
bool Grid_c::GridNodeMapDiagonalIndexSymmetricAppendValue(int value)
{
    if (value > getNumberofGridNodes()) return false;
    return appendMapValue(m_GridNodeMapDiagonalIndexSymmetric, value);
}
bool Grid_c::GridNodeMapIndexSymmetricSetValue(long index, int value)
{
    return setMapValue(m_GridNodeMapIndexSymmetric, index, value);
}
bool Grid_c::GridNodeMapIndexSymmetricAppendValue(int value)
{
    return appendMapValue(m_GridNodeMapIndexSymmetric, value);
}
bool Grid_c::GridNodeMapDiagonalIndexAsymmetricSetValue(long index, int value)
{
    return setMapValue(m_GridNodeMapDiagonalIndexAsymmetric, index, value);
}
// As soon as this map holds an entry, getNodeNeighbours answers from the pattern and no longer
// from distances.
bool Grid_c::GridNodeMapDiagonalIndexAsymmetricAppendValue(int value)
{
    return appendMapValue(m_GridNodeMapDiagonalIndexAsymmetric, value);
}
bool Grid_c::GridNodeMapIndexAsymmetricSetValue(long index, int value)
{
    return setMapValue(m_GridNodeMapIndexAsymmetric, index, value);
}
// neighboursFromPattern reads these entries as node numbers counted from 1 and subtracts 1 from
// each.
bool Grid_c::GridNodeMapIndexAsymmetricAppendValue(int value)
{
    return appendMapValue(m_GridNodeMapIndexAsymmetric, value);
}

// ---------------------------------------------------------------- flags and whole fields

bool Grid_c::setIsSurfaceGrid(bool value)
{
    // The flag setters have no value to refuse, so their result is true in every case.
    m_bIsSurfaceGrid = value;
    return true;
}
bool Grid_c::setIsIsomorphGrid(bool value)
{
    m_bIsIsomorphGrid = value;
    return true;
}
bool Grid_c::setIs3_D_Grid(bool value)
{
    m_bIs3_D_Grid = value;
    return true;
}
bool Grid_c::setComptartemenType(comptartementype_e type)
{
    m_eGrid_Compartement = type;
    return true;
}

// Counts buffered nodes without merging them, which keeps addGridNode cheap although it asks for
// the count on each call. With 10 settled columns and 6 buffered values the result is 10 + 6 / 3 =
// 12. It may take the mutex, which is not recursive, so never call it while holding that lock.
long Grid_c::getNumberofGridNodes() const
{
    if (!m_hasAppendedNodes.load(std::memory_order_acquire)) return static_cast<long>(m_GridNodePosition.length());
    std::lock_guard<std::mutex> lock(m_deferredWorkMutex);
    return static_cast<long>(m_GridNodePosition.length()) + static_cast<long>(m_appendedPositions.size() / 3);
}

// A grid that is not const picks this overload even for plain reading and loses its neighbour
// index each time; read through a const reference to keep the index.
CON_Matrix_t<double>& Grid_c::getNodePositionMatrix()
{
    settleAppendedNodes();
    forgetNeighbourIndex();
    return m_GridNodePosition;
}
// Hands out no write access to the positions, so the index can stay.
const CON_Matrix_t<double>& Grid_c::getNodePositionMatrix() const
{
    settleAppendedNodes();
    return m_GridNodePosition;
}
CON_Matrix_t<double>& Grid_c::getSourceDirectionMatrix()
{
    settleAppendedNodes();
    return m_GridNodeSourceDirections;
}
const CON_Matrix_t<double>& Grid_c::getSourceDirectionMatrix() const
{
    settleAppendedNodes();
    return m_GridNodeSourceDirections;
}

// ---------------------------------------------------------------- nodes

CON_Vector_t<double> Grid_c::getNodePosition(int node) const
{
    settleAppendedNodes();
    CON_Vector_t<double> position(3, 0.0);
    // An unknown node yields (0, 0, 0), which a caller cannot tell from a node at the origin;
    // check the number beforehand where that matters.
    if (node < 0 || node >= getNumberofGridNodes() || m_GridNodePosition.height() < 3) return position;
    for (int r = 0; r < 3; ++r) position[r] = m_GridNodePosition.rowdata(r)[node];
    return position;
}

// Zero is also the answer for a node or component out of range.
double Grid_c::getNodePositionComp(int component, int node) const
{
    settleAppendedNodes();
    if (node < 0 || node >= getNumberofGridNodes() || component < 0 || component > 2 ||
        component >= static_cast<int>(m_GridNodePosition.height()))
        return 0.0;
    return m_GridNodePosition.rowdata(component)[node];
}

bool Grid_c::changeNodePosition(int node, CON_Vector_t<double> position)
{
    settleAppendedNodes();
    if (node < 0 || node >= getNumberofGridNodes() || position.length() != 3 || m_GridNodePosition.height() < 3)
        return false;
    // Dropped only once the arguments have passed, so a refused change keeps the index usable.
    forgetNeighbourIndex();
    for (int r = 0; r < 3; ++r) m_GridNodePosition.rowdata(r)[node] = position[r];
    return true;
}

CON_Vector_t<double> Grid_c::getGridNodeSourceDirections(int node) const
{
    settleAppendedNodes();
    const unsigned rows = m_GridNodeSourceDirections.height();
    CON_Vector_t<double> directions;
    // A grid without directions answers with an empty vector for whatever node number; only with
    // directions present must the node have a column.
    if (rows == 0) return directions;
    WQ_CHECK(node >= 0 && static_cast<unsigned>(node) < m_GridNodeSourceDirections.length());
    directions.allocate(static_cast<int>(rows));
    for (unsigned r = 0; r < rows; ++r)
        directions[static_cast<int>(r)] = m_GridNodeSourceDirections.rowdata(static_cast<int>(r))[node];
    return directions;
}

// The vector must have as many entries as the matrix has rows. Without direction columns every
// node number is out of range, so the call is refused.
bool Grid_c::changeGridNodeSourceDirections(int node, CON_Vector_t<double> directions)
{
    settleAppendedNodes();
    const unsigned rows = m_GridNodeSourceDirections.height();
    if (node < 0 || static_cast<unsigned>(node) >= m_GridNodeSourceDirections.length() || directions.length() != rows)
        return false;
    for (unsigned r = 0; r < rows; ++r)
        m_GridNodeSourceDirections.rowdata(static_cast<int>(r))[node] = directions[static_cast<int>(r)];
    return true;
}

// Puts the node into the growth buffers and leaves the matrices alone until the next settle. All
// checks come before the first push_back, so a refused node leaves the grid unchanged. The buffers
// are filled without the lock, so no other thread may use the grid meanwhile.
bool Grid_c::addGridNode(CON_Vector_t<double> position, CON_Vector_t<double> direction)
{
    if (position.length() != 3) return false;
    // A position matrix allocated with another row count cannot take a 3-vector column.
    if (m_GridNodePosition.length() > 0 && m_GridNodePosition.height() != 3) return false;
    const unsigned directionRows = directionRowsForAppend();
    if (direction.length() > 0 && directionRows != 0 && direction.length() != directionRows) return false;

    forgetNeighbourIndex();
    for (int r = 0; r < 3; ++r) m_appendedPositions.push_back(position[r]);
    // A node without a direction adds no column, so the direction matrix can have fewer columns
    // than there are nodes.
    if (direction.length() > 0) {
        m_appendedDirectionRows = direction.length();
        for (unsigned r = 0; r < direction.length(); ++r) m_appendedDirections.push_back(direction[static_cast<int>(r)]);
    }
    // Must come before the count below: getNumberofGridNodes ignores the buffers while this flag
    // is false, and n_GridNodes would miss the new node.
    m_hasAppendedNodes.store(true, std::memory_order_release);
    n_GridNodes = static_cast<int>(getNumberofGridNodes());
    return true;
}

bool Grid_c::addSourceNode(CON_Vector_t<double> position, CON_Vector_t<double> direction)
{
    if (!addGridNode(position, direction)) return false;
    // addGridNode has already marked the buffers as pending, so the next settle picks up this flag
    // too. It goes to the end of the flag vector and therefore matches its node only if every
    // earlier node has a flag.
    ++m_appendedSourceFlags;
    n_GridNodes = static_cast<int>(getNumberofGridNodes());
    return true;
}

// Reads one row of the compressed pattern, whose entries run from behind the row's diagonal to
// just before the next diagonal. With diagonal {1, 4, 6} and 8 rows entries, node 0 has start 1
// and count 4 - 1 - 1 = 2, which are entries 1 and 2; entry 3 is the diagonal of node 1. The last
// node takes the rest: 8 - 6 = 2 entries. The caller has already excluded negative nodes.
CON_Vector_t<int> Grid_c::neighboursFromPattern(int node) const
{
    const CON_Vector_t<int>& diagonal = m_GridNodeMapDiagonalIndexAsymmetric;
    const CON_Vector_t<int>& rows = m_GridNodeMapIndexAsymmetric;
    CON_Vector_t<int> result;
    if (static_cast<unsigned>(node) >= diagonal.length()) return result;
    const long start = diagonal[node];  // 0-based position of the first entry after the diagonal
    long count = static_cast<unsigned>(node) + 1 < diagonal.length() ? diagonal[node + 1] - start - 1
                                                                     : static_cast<long>(rows.length()) - start;
    // A pattern whose positions point outside its rows yields only the entries it holds.
    if (start < 0) return result;
    // Limits the count to what is stored: from start 6 in 7 entries at most one can be read.
    count = std::min(count, static_cast<long>(rows.length()) - start);
    if (count <= 0) return result;
    result.allocate(static_cast<int>(count));
    // The pattern counts nodes from 1, while the result counts from 0.
    for (long j = 0; j < count; ++j) result[static_cast<int>(j)] = rows[static_cast<int>(start + j)] - 1;
    return result;
}

// Tries three sources in turn: the asymmetric pattern, the neighbour index, and a direct pass over
// all nodes where the index gives no answer. An invalid node gives an empty vector.
CON_Vector_t<int> Grid_c::getNodeNeighbours(int node) const
{
    settleAppendedNodes();
    const long count = getNumberofGridNodes();
    CON_Vector_t<int> result;
    if (node < 0 || node >= count) return result;
    // An empty pattern row is a final answer; distances are not consulted then.
    if (m_GridNodeMapDiagonalIndexAsymmetric.length() > 0) return neighboursFromPattern(node);
    if (m_GridNodePosition.height() < 3) return result;

    const GridNeighbourIndex* index;
    {
        // The lock makes concurrent queries share one build. The search below runs without it, as
        // it only reads the index, and the pointer holds until a changing member drops the index.
        std::lock_guard<std::mutex> lock(m_deferredWorkMutex);
        if (!m_neighbourIndex) m_neighbourIndex = std::make_unique<GridNeighbourIndex>(m_GridNodePosition);
        index = m_neighbourIndex.get();
    }
    std::vector<int> found;
    if (!index->neighbours(node, found)) {
        // The node has no finite position or no other node nearer than the start value:
        // two passes over all nodes.
        const double* x = m_GridNodePosition.rowdata(0);
        const double* y = m_GridNodePosition.rowdata(1);
        const double* z = m_GridNodePosition.rowdata(2);
        double nearest = kNoNearestNode;
        for (long i = 0; i < count; ++i) {
            if (i == node) continue;
            const double d = gridNodeDistance(x[i] - x[node], y[i] - y[node], z[i] - z[node]);
            // A distance that is not a number fails this comparison, so nodes with such
            // coordinates never become the nearest.
            if (d < nearest) nearest = d;
        }
        // The band is known only after the first pass has ended, hence the second. If the node's
        // own position is not finite, no distance is finite, nearest keeps its start value and
        // nothing is found.
        for (long i = 0; i < count; ++i) {
            if (i == node) continue;
            const double d = gridNodeDistance(x[i] - x[node], y[i] - y[node], z[i] - z[node]);
            if (isInNeighbourBand(d, nearest)) found.push_back(static_cast<int>(i));
        }
    }
    if (found.empty()) return result;
    result.allocate(static_cast<int>(found.size()));
    std::copy(found.begin(), found.end(), result.getdata());
    return result;
}

bool Grid_c::getNodeNeighboursWithPositions(int node, CON_Vector_t<int>& neighbours,
                                            CON_Matrix_t<double>& positions) const
{
    if (node < 0 || node >= getNumberofGridNodes()) return false;
    neighbours = getNodeNeighbours(node);
    const int count = static_cast<int>(neighbours.length());
    // Without neighbours the call still succeeds, but positions keeps whatever it held before;
    // callers must look at the length of neighbours first.
    if (count == 0) return true;
    CON_Matrix_t<double> columns(3, count, 0.0);
    for (int j = 0; j < count; ++j) {
        const CON_Vector_t<double> p = getNodePosition(neighbours[j]);
        // Column j holds the position of neighbours[j], so both results share one order.
        for (int r = 0; r < 3; ++r) columns.rowdata(r)[j] = p[r];
    }
    positions = std::move(columns);
    return true;
}

namespace {

/// Columns of `source` for the nodes flagged in `flags`, in node order; empty when the
/// flags do not cover n nodes or the source lacks rows or columns.
CON_Matrix_t<double> flaggedColumns(const CON_Matrix_t<double>& source, const CON_Vector_t<int>& flags, int n)
{
    CON_Matrix_t<double> result;
    if (n < 0 || static_cast<unsigned>(n) != flags.length() || source.height() != 3) return result;
    int flagged = 0;
    for (int i = 0; i < n; ++i)
        if (flags[i] != 0) {
            // One flagged node without a column voids the whole result instead of shortening it;
            // unflagged nodes may lack a column.
            if (static_cast<unsigned>(i) >= source.length()) return result;
            ++flagged;
        }
    if (flagged == 0) return result;
    result.allocate(3, flagged);
    // The output column advances on flagged nodes only: flags {0, 1, 1} put nodes 1 and 2 into
    // columns 0 and 1.
    int column = 0;
    for (int i = 0; i < n; ++i) {
        if (flags[i] == 0) continue;
        for (int r = 0; r < 3; ++r) result.rowdata(r)[column] = source.rowdata(r)[i];
        ++column;
    }
    return result;
}

}  // namespace

CON_Matrix_t<double> Grid_c::extractSourceSpaceNodePositionMatrix() const
{
    settleAppendedNodes();
    // Selection goes by the member n_GridNodes, which must equal the number of flags. Code that
    // fills the fields directly must therefore set it, or the result is empty.
    return flaggedColumns(m_GridNodePosition, m_GridSourceSpaceNodes, n_GridNodes);
}

// Uses the same flags and order as the position variant, so when both results are filled, column k
// describes the same node in each.
CON_Matrix_t<double> Grid_c::extractSourceSpaceNodeDirectionMatrix() const
{
    settleAppendedNodes();
    return flaggedColumns(m_GridNodeSourceDirections, m_GridSourceSpaceNodes, n_GridNodes);
}

// ---------------------------------------------------------------- elements

bool Grid_c::addIsomorphElement(CON_Vector_t<int> nodes)
{
    if (m_GridElementNodes.length() == 0) m_GridElementNodes = nodes;
    else m_GridElementNodes = m_GridElementNodes | nodes;
    // The index starts with a single 0 and gains one end position per element. Elements of 3 and
    // then 4 nodes give {0, 3, 7}, and the number of elements is its length less one.
    if (m_GridElementNodesIndex.length() == 0) m_GridElementNodesIndex = CON_Vector_t<int>(1, 0);
    const int last = m_GridElementNodesIndex[static_cast<int>(m_GridElementNodesIndex.length()) - 1];
    appendValue(m_GridElementNodesIndex, last + static_cast<int>(nodes.length()));
    n_GridElements = static_cast<int>(m_GridElementNodesIndex.length()) - 1;
    return true;
}

// The count is the difference of two neighbouring index entries: with {0, 3, 7}, element 1 has 7 -
// 3 = 4 nodes. Grids filled in the fixed-stride layout have no index and give 0 here.
int Grid_c::getNumberNodesOfElement(int element) const
{
    if (element < 0 || element >= n_GridElements) return 0;
    if (static_cast<unsigned>(element) + 1 >= m_GridElementNodesIndex.length()) return 0;
    return m_GridElementNodesIndex[element + 1] - m_GridElementNodesIndex[element];
}

// Zero stands for an invalid element or k but is also a valid node number, so keep k below
// getNumberNodesOfElement.
int Grid_c::getNodeOfElement(int element, int k) const
{
    if (element < 0 || element >= n_GridElements || k < 0) return 0;
    // Grids of the fixed-stride layout carry no index: nothing to read there.
    if (static_cast<unsigned>(element) + 1 >= m_GridElementNodesIndex.length()) return 0;
    const int start = m_GridElementNodesIndex[element];
    const int count = m_GridElementNodesIndex[element + 1] - start;
    if (k >= count) return 0;
    const long position = static_cast<long>(start) + k;
    // Guards against an index that points beyond the stored element nodes.
    if (position < 0 || position >= static_cast<long>(m_GridElementNodes.length())) return 0;
    return m_GridElementNodes[static_cast<int>(position)];
}

std::set<int>& Grid_c::getNodeElements(int node)
{
    const long count = getNumberofGridNodes();
    // The sets come from allocateGridNodeElements and do not grow when nodes are added, so a node
    // must lie below both counts.
    const unsigned sets = m_GridNodeElements.length();
    // A caller's contract: its violation ends the run with status -3 and the node named.
    WQ_CHECK(node >= 0 && node < count && static_cast<unsigned>(node) < sets, "node in the grid",
             [&](const char*) {
                 UTI_fatalExit(-3, "Grid_c::getNodeElements: node " + std::to_string(node) + " is outside the grid (" +
                                       std::to_string(count) + " nodes, " + std::to_string(sets) + " element sets)\n");
             });
    return m_GridNodeElements[node];
}

// Does no range check: the sets must be allocated and node must lie within them. Storing the same
// element twice has no effect, as the set keeps one copy.
bool Grid_c::storeNodeElement(int element, int node)
{
    m_GridNodeElements[node].insert(element);
    return true;
}

bool Grid_c::insertNodeElements(int element, CON_Vector_t<int> nodes)
{
    // Expects one set more than there are nodes: a grid of 10 nodes needs 11 sets, and node
    // numbers 0 to 10 then pass the test below.
    if (static_cast<long>(m_GridNodeElements.length()) != getNumberofGridNodes() + 1) return false;
    for (unsigned i = 0; i < nodes.length(); ++i) {
        const int node = nodes[static_cast<int>(i)];
        // Nodes ahead of the invalid one keep the element already inserted; nothing is undone when
        // the call returns false.
        if (node < 0 || static_cast<unsigned>(node) >= m_GridNodeElements.length()) return false;
        m_GridNodeElements[node].insert(element);
    }
    return true;
}

// ---------------------------------------------------------------- patches

void Grid_c::setPatches(const CON_Vector_t<int>& patchOfNode)
{
    m_nodeIndex = patchOfNode;
    organizePatches();
}

// Groups the node numbers by patch from m_nodeIndex, so it must run again after each change of
// that vector, as setPatches does.
void Grid_c::organizePatches()
{
    const int n = static_cast<int>(m_nodeIndex.length());
    if (n == 0) return;
    // The largest number fixes how many patches there are, and unused numbers become empty ones:
    // {0, 2, -1, 2} gives three patches holding {0}, {} and {1, 3}. If all numbers are negative
    // there are no patches.
    const int largest = *std::max_element(m_nodeIndex.getdata(), m_nodeIndex.getdata() + n);
    // Nodes with a negative patch number belong to no patch.
    m_patches.assign(static_cast<size_t>(std::max(largest + 1, 0)), std::vector<int>());
    // Running upwards through the nodes leaves each patch's list in ascending order.
    for (int c = 0; c < n; ++c)
        if (m_nodeIndex[c] >= 0) m_patches[static_cast<size_t>(m_nodeIndex[c])].push_back(c);
}

int Grid_c::getNumberPatchNodes(int patch) const
{
    WQ_CHECK(patch >= 0 && patch < getNumberPatches());
    return static_cast<int>(m_patches[static_cast<size_t>(patch)].size());
}

CON_Vector_t<int> Grid_c::getPatchNodes(int patch) const
{
    WQ_CHECK(patch >= 0 && patch < getNumberPatches());
    const std::vector<int>& nodes = m_patches[static_cast<size_t>(patch)];
    CON_Vector_t<int> result;
    // A patch number that no node uses is valid and gives an empty vector.
    if (nodes.empty()) return result;
    result.allocate(static_cast<int>(nodes.size()));
    std::copy(nodes.begin(), nodes.end(), result.getdata());
    return result;
}

// Compares the stored patch numbers only, so two nodes both marked -1 count as equal although they
// belong to no patch. Both nodes must lie within the patch vector, as no range is checked here.
bool Grid_c::areInSamePatch(unsigned node1, unsigned node2) const
{
    return m_nodeIndex[static_cast<int>(node1)] == m_nodeIndex[static_cast<int>(node2)];
}
