// The boundary faces of a volume mesh: every face of every element is looked up among
// the held faces that share its smallest corner; a face met twice lies inside and is
// released, the faces still held at the end form the surface.
#include "toolbox/simulator/fem/kernel/FEK_Surface.h"
#include "toolbox/simulator/fem/kernel/FEK_Text.h"
#include "toolbox/simulator/fem/kernel/FEK_Units.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace fek {

namespace {

// Node entries per face: three parts of up to four numbers, filled by buildFace. A triangle uses
// positions 0 to 8 and leaves the last three at zero.
constexpr int faceWidth = 12;

// The entries of local are 1-based positions in an element's node list. A triangle row uses the
// first three of each part; its fourth is zero and is not read.
struct FaceRow {
    int type;            // 2 triangle, 12 quadrilateral
    int local[3][4];     // corners, first edge nodes, second edge nodes (local numbers)
};

// Local node numbers of the faces of each kind; each face's corners run so that its
// normal points out of the element.
const FaceRow triangleFaces[] = {{2, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}}};
const FaceRow quadrilateralFaces[] = {{12, {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}}}};
const FaceRow tetrahedronFaces[] = {{2, {{1, 2, 3}, {5, 6, 7}, {11, 12, 13}}},
                                    {2, {{2, 4, 3}, {9, 16, 12}, {15, 10, 6}}},
                                    {2, {{4, 1, 3}, {14, 13, 10}, {8, 7, 16}}},
                                    {2, {{1, 4, 2}, {8, 15, 11}, {14, 9, 5}}}};
const FaceRow pentahedronFaces[] = {{2, {{1, 3, 2}, {18, 17, 16}, {9, 8, 7}}},
                                    {2, {{4, 5, 6}, {10, 11, 12}, {19, 20, 21}}},
                                    {12, {{1, 4, 6, 3}, {13, 21, 24, 9}, {22, 12, 15, 18}}},
                                    {12, {{3, 6, 5, 2}, {15, 20, 23, 8}, {24, 11, 14, 17}}},
                                    {12, {{1, 2, 5, 4}, {7, 14, 19, 22}, {16, 23, 10, 13}}}};
const FaceRow hexahedronFaces[] = {{12, {{1, 4, 3, 2}, {24, 23, 22, 21}, {12, 11, 10, 9}}},
                                   {12, {{4, 8, 7, 3}, {20, 27, 31, 11}, {32, 15, 19, 23}}},
                                   {12, {{8, 5, 6, 7}, {16, 13, 14, 15}, {28, 25, 26, 27}}},
                                   {12, {{5, 1, 2, 6}, {29, 9, 18, 25}, {17, 21, 30, 13}}},
                                   {12, {{1, 5, 8, 4}, {17, 28, 32, 12}, {29, 16, 20, 24}}},
                                   {12, {{2, 3, 7, 6}, {10, 19, 26, 30}, {22, 31, 14, 18}}}};

int cornersOfFace(int type) { return type == 12 ? 4 : 3; }

// Keeps faces in 1-based slots, with 0 as the end mark of every list. A held slot sits in two
// lists: the order of holding, linked through link1 (next) and link2 (previous), and the chain of
// its bucket, which starts at head and runs through chain. A face's bucket is its smallest corner
// number. hold and release must keep both lists in step.
struct Extraction {
    const int32_t *elnodes, *eltypes, *elcount;
    int32_t *facenodes, *facetypes, *facecounts, *flags, *link1, *link2, *chain, *head, *size, *marker;
    bool keepShared;
    int32_t nnodes, capacity, ld;
    std::vector<char> held;
    // Sorted, so hold takes the lowest released slot before it opens a new one after highWater.
    // With slots 1 to 5 used and 4 and 2 released, the next faces go to 2, 4 and then 6.
    std::set<int32_t> freeSlots;
    int32_t highWater = 0, firstHeld = 0, lastHeld = 0;

    int32_t* nodesOf(int32_t slot) { return facenodes + static_cast<int64_t>(slot - 1) * faceWidth; }

    /// Holds the face in the lowest free slot at the end of its bucket; false when full.
    bool hold(const int32_t* nodes, int type, int count, int origin, int32_t bucket)
    {
        int32_t slot;
        if (!freeSlots.empty()) {
            slot = *freeSlots.begin();
            freeSlots.erase(freeSlots.begin());
        } else if (highWater < capacity) {
            slot = ++highWater;
        } else {
            say(" ZU VIELE FLAECHEN (PARAMETER MIWRKP ERHOEHEN)");
            return false;
        }
        // All twelve entries are copied, zeros included, because a reused slot still has the node
        // numbers of its former face.
        std::copy(nodes, nodes + faceWidth, nodesOf(slot));
        facetypes[slot - 1] = type;
        facecounts[slot - 1] = count;
        flags[slot - 1] = origin;
        held[static_cast<size_t>(slot - 1)] = 1;
        link1[slot - 1] = 0;
        link2[slot - 1] = lastHeld;
        if (lastHeld != 0) link1[lastHeld - 1] = slot;
        else firstHeld = slot;
        lastHeld = slot;
        chain[slot - 1] = 0;
        if (head[bucket - 1] == 0) {
            head[bucket - 1] = slot;
        } else {
            // Appending at the tail keeps the bucket in order of holding, which is the order in
            // which run compares.
            int32_t s = head[bucket - 1];
            while (chain[s - 1] != 0) s = chain[s - 1];
            chain[s - 1] = slot;
        }
        ++size[bucket - 1];
        return true;
    }

    // The slot must belong to this bucket, since the walk along the chain ends only when it meets
    // the slot. run ensures this by releasing a match found in the same bucket.
    void release(int32_t slot, int32_t bucket)
    {
        if (head[bucket - 1] == slot) {
            head[bucket - 1] = chain[slot - 1];
        } else {
            int32_t s = head[bucket - 1];
            while (chain[s - 1] != slot) s = chain[s - 1];
            chain[s - 1] = chain[slot - 1];
        }
        --size[bucket - 1];
        const int32_t next = link1[slot - 1], previous = link2[slot - 1];
        if (previous != 0) link1[previous - 1] = next;
        else firstHeld = next;
        if (next != 0) link2[next - 1] = previous;
        else lastHeld = previous;
        // The slot's own link1, link2 and chain keep their old values here; hold sets them afresh
        // on reuse.
        held[static_cast<size_t>(slot - 1)] = 0;
        freeSlots.insert(slot);
    }

    /// Builds the face's node list; returns its node count, 0 for a face without nodes.
    int buildFace(int32_t e, const FaceRow& row, int32_t* nodes) const
    {
        const int corners = cornersOfFace(row.type);
        const int32_t* list = elnodes + static_cast<int64_t>(e - 1) * ld;
        // A local number beyond ld counts as an absent node. With ld = 4 a tetrahedron's faces
        // have their three corners and zeros for the edge nodes.
        auto node = [&](int local) { return local <= ld ? list[local - 1] : 0; };
        std::fill(nodes, nodes + faceWidth, 0);
        for (int part = 0; part < 3; ++part)
            for (int i = 0; i < corners; ++i) nodes[part * corners + i] = node(row.local[part][i]);
        // A lone second edge node moves to the first place. A face with one node on each edge then
        // has count 6 (triangle) or 8 (quadrilateral), whichever place the element used.
        for (int i = 0; i < corners; ++i)
            if (nodes[corners + i] == 0 && nodes[2 * corners + i] != 0) {
                nodes[corners + i] = nodes[2 * corners + i];
                nodes[2 * corners + i] = 0;
            }
        // The count is the position of the last nonzero entry, not the number of nodes: corners 5,
        // 9, 7 with edge nodes 0, 12, 0 give 5.
        int count = faceWidth;
        while (count > 0 && nodes[count - 1] == 0) --count;
        return count;
    }

    /// False on an early return (message written).
    bool run(int32_t nelem)
    {
        held.assign(static_cast<size_t>(std::max(capacity, 0)), 0);
        for (int32_t s = 0; s < capacity; ++s) flags[s] = link1[s] = link2[s] = chain[s] = 0;
        // marker has to start at zero, because sameplane_ sets and clears only the corners of the
        // face being looked up.
        for (int32_t v = 0; v < nnodes; ++v) head[v] = size[v] = marker[v] = 0;
        for (int32_t e = 1; e <= nelem; ++e) {
            const int32_t code = eltypes[e - 1];
            // The last digit is the dimension, the tens digit the family: 303 selects the
            // tetrahedron, 312 the quadrilateral, 323 the hexahedron.
            const int family = (code / 10) % 10, dimension = code % 10;
            const FaceRow* rows = nullptr;
            int faces = 0, origin = 0;
            if (code >= 0 && code <= 999999) {
                if (family == 0 && dimension == 1) continue;  // a line has no face
                // A surface element is its own single face. Its origin 1 is stored in flags and
                // keeps it out of the comparisons, so it stays held even where a volume face has
                // the same corners.
                if (family == 0 && dimension == 2) rows = triangleFaces, faces = 1, origin = 1;
                if (family == 1 && dimension == 2) rows = quadrilateralFaces, faces = 1, origin = 1;
                if (family == 0 && dimension == 3) rows = tetrahedronFaces, faces = 4;
                if (family == 1 && dimension == 3) rows = pentahedronFaces, faces = 5;
                if (family == 2 && dimension == 3) rows = hexahedronFaces, faces = 6;
            }
            if (rows == nullptr) {
                say(" ILLEGALER FLAECHENTYP: " + editI(code, 6));
                return false;
            }
            for (int f = 0; f < faces; ++f) {
                int32_t nodes[faceWidth];
                const int count = buildFace(e, rows[f], nodes);
                if (count == 0) {
                    say(" ES WURDE EINE NULL-FLAECHE GEFUNDEN!");
                    return false;
                }
                const int type = rows[f].type, corners = cornersOfFace(type);
                // Zero passes as an absent node. The range is checked before the corners serve as
                // indices into head, size and marker.
                for (int i = 0; i < count; ++i)
                    if (nodes[i] < 0 || nodes[i] > nnodes) {
                        say(" KNOTENNUMMER AUSSERHALB DES NETZES: " + editI(nodes[i], 12));
                        return false;
                    }
                // Two elements list a shared face in different orders, but its smallest corner is
                // the same, so both reach one bucket: 8, 3, 5 and 5, 3, 8 give 3.
                int32_t bucket = 0;
                for (int i = 0; i < corners; ++i)
                    if (nodes[i] != 0 && (bucket == 0 || nodes[i] < bucket)) bucket = nodes[i];
                // Reached by a face that has edge nodes but no corner, and so has no bucket.
                if (bucket == 0) {
                    say(" ES WURDE EINE NULL-FLAECHE GEFUNDEN!");
                    return false;
                }
                if (origin == 0 && head[bucket - 1] != 0) {
                    // Compare with the held volume faces of the bucket, in bucket order.
                    std::vector<int32_t> candidates;
                    // The candidates are gathered first because sameplane_ clears its marks at k
                    // == kmax. If kmax also counted the skipped surface elements, that last call
                    // would not come and marks would stay behind.
                    for (int32_t s = head[bucket - 1]; s != 0; s = chain[s - 1])
                        if (flags[s - 1] == 0) candidates.push_back(s);
                    const int32_t kmax = static_cast<int32_t>(candidates.size());
                    int32_t match = 0;
                    const int32_t newType = type, newCount = count;
                    for (int32_t k = 1; k <= kmax && match == 0; ++k) {
                        const int32_t s = candidates[static_cast<size_t>(k - 1)];
                        int32_t same = 0;
                        sameplane_(nodes, &newType, &newCount, nodesOf(s), &facetypes[s - 1], &facecounts[s - 1],
                                   marker, &k, &kmax, &same);
                        if (same) match = s;
                    }
                    if (match != 0) {
                        // With keepShared the held face stays and the new copy is dropped, so an
                        // inner face appears once in the result; without it both disappear.
                        if (!keepShared) release(match, bucket);
                        continue;
                    }
                }
                if (!hold(nodes, type, count, origin, bucket)) return false;
            }
        }
        return true;
    }

    // Moves the held faces down to slots 1 to count: held slots 1, 3, 4 become 1, 2, 3. count is
    // at most s, so a slot is overwritten only after it has been read. The lists still refer to
    // the old slots, so no hold or release may follow.
    int32_t compact()
    {
        int32_t count = 0;
        for (int32_t s = 1; s <= highWater; ++s) {
            if (!held[static_cast<size_t>(s - 1)]) continue;
            ++count;
            if (count != s) {
                std::copy(nodesOf(s), nodesOf(s) + faceWidth, nodesOf(count));
                facetypes[count - 1] = facetypes[s - 1];
                facecounts[count - 1] = facecounts[s - 1];
                flags[count - 1] = flags[s - 1];
            }
        }
        return count;
    }
};

}  // namespace

}  // namespace fek

using namespace fek;

extern "C" {

// Tests for equal corners in any order. The calls form a series with the same nodes1 and k from 1
// to kmax: the first marks the corners of nodes1, and a match or the last call clears them. The
// caller has to stop at a match, since later calls would find no marks.
void sameplane_(const int32_t* nodes1, const int32_t* type1, const int32_t* count1, const int32_t* nodes2,
                const int32_t* type2, const int32_t* count2, int32_t* marker, const int32_t* k, const int32_t* kmax,
                int32_t* same)
{
    const int corners1 = cornersOfFace(*type1);
    if (*k == 1)
        for (int i = 0; i < corners1; ++i)
            if (nodes1[i] > 0) marker[nodes1[i] - 1] = 1;
    *same = 0;
    // The counts must agree too, so a face with corners only does not match one with edge nodes.
    // Corners 4, 9, 7 match 7, 9, 4.
    if (*type1 == *type2 && *count1 == *count2) {
        *same = 1;
        for (int i = 0; i < cornersOfFace(*type2); ++i)
            if (nodes2[i] <= 0 || marker[nodes2[i] - 1] != 1) *same = 0;
    }
    if (*same || *k == *kmax)
        for (int i = 0; i < corners1; ++i)
            if (nodes1[i] > 0) marker[nodes1[i] - 1] = 0;
}

void findobfl_(const int32_t* elnodes, const int32_t* eltypes, const int32_t* elcount, int32_t* facenodes,
               int32_t* facetypes, int32_t* facecounts, int32_t* flags, int32_t* link1, int32_t* link2,
               int32_t* chain, int32_t* head, int32_t* size, int32_t* marker, const int32_t* keepshared,
               const int32_t* nelem, const int32_t* nnodes, int32_t* nfaces, const int32_t* capacity,
               const int32_t* ld)
{
    // The values follow the order of Extraction's members, so a member added there needs its value
    // at the same place here.
    Extraction x{elnodes, eltypes, elcount, facenodes, facetypes, facecounts, flags, link1, link2, chain, head, size,
                 marker, *keepshared != 0, *nnodes, *capacity, *ld, {}, {}, 0, 0, 0};
    *nfaces = 0;
    *nfaces = x.run(*nelem) ? x.compact() : -1;
}

}  // extern "C"
