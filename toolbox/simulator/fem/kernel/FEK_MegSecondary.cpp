// The secondary flux matrix of the volume currents, its file, and the mesh's moments of
// inertia.
#include "toolbox/simulator/fem/kernel/FEK_MegFlux.h"

#include "toolbox/simulator/fem/kernel/FEK_KernelStop.h"
#include "toolbox/simulator/fem/kernel/FEK_Qorven.h"
#include "toolbox/simulator/fem/kernel/FEK_Shape.h"
#include "toolbox/simulator/fem/kernel/FEK_SharedRecords.h"
#include "toolbox/simulator/fem/kernel/FEK_Text.h"
#include "toolbox/simulator/fem/kernel/FEK_Units.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace fek {

namespace {

// Builds the matrix of secondary magnetic flux, with one row per mesh node and one column per
// channel, or reloads it from a file written earlier. secondaryFluxMatrix hashes its inputs into a
// key and tries the stored file; if that does not match, it zeroes the matrix, lets sekele_ add
// one element at a time and stores the sum under the key. Sizes, switches and the file name come
// from shared records such as geo1_, meg1_ and file1_, which must be filled before the call.
// inrmom_ stands apart and sums the mesh's moments of inertia from nodal weights.
int64_t at(int64_t ld, int64_t row, int64_t col) { return (col - 1) * ld + row - 1; }

// The slot's name written as an `a` item: the whole 80-character slot.
std::string slotText(int slot)
{
    // Slots are numbered from 1. The explicit length copies the whole field instead of stopping at
    // a terminating zero.
    return std::string(file1_.filnam[slot - 1], fekFileNameLength);
}

// FNV-1a over everything the secondary flux matrix depends on.
class Key {
public:
    // Each call continues from the hash so far, so the order of the calls is part of the key.
    // Reordering them, or changing the start value, makes existing files count as stale.
    void add(const void* data, size_t size)
    {
        const unsigned char* bytes = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i) {
            hash_ ^= bytes[i];
            hash_ *= 1099511628211ull;
        }
    }
    template <class T>
    void addValues(const T* values, int64_t count)
    {
        // A zero or negative count adds nothing; without the test a negative one would turn into a
        // huge unsigned size.
        if (count > 0) add(static_cast<const void*>(values), sizeof(T) * static_cast<size_t>(count));
    }
    uint64_t value() const { return hash_; }

private:
    uint64_t hash_ = 1469598103934665603ull;
};

uint64_t fluxKey(const int32_t* elnodes, const int32_t* eltypes, const int32_t* elcount, const double* xyz,
                 const double* cond, const int32_t* pointcount, const double* Q)
{
    Key key;
    // The sizes go in before the arrays, so equal bytes split differently between arrays still
    // give different keys. The switch is reduced to 0 or 1, so that its nonzero values all hash
    // alike.
    const int32_t words[] = {geo1_.nodes, geo1_.elements, geo1_.conductivityElements, geo1_.conductivityValues,
                             log1(50) != 0, tol1_.integrationDegree, meg1_.channels, meg1_.barPoints,
                             meg1_.elementsPerType};
    key.addValues(words, 9);
    key.addValues(elnodes, 8 * static_cast<int64_t>(geo1_.elements));
    key.addValues(eltypes, geo1_.elements);
    key.addValues(elcount, geo1_.elements);
    key.addValues(xyz, 3 * static_cast<int64_t>(geo1_.nodes));
    // At least one conductivity column is hashed even when the value count is 0, because sekele_
    // reads column 1 in that case too.
    key.addValues(cond, static_cast<int64_t>(geo1_.conductivityElements) * std::max(geo1_.conductivityValues, 1));
    // One table per element of a channel type and channel. With 2 elements per type, 100 channels
    // and 4 bar points there are 200 point counts and 6 * 4 * 200 = 4800 values in Q.
    const int64_t tables = static_cast<int64_t>(meg1_.elementsPerType) * meg1_.channels;
    key.addValues(pointcount, tables);
    key.addValues(Q, 6 * meg1_.barPoints * tables);
    return key.value();
}

// Failures to open, write or rename all end here with the same message, and callers rely on it not
// returning.
[[noreturn]] void fileFailure()
{
    say("error filnam(40) in intmeg");
    plainStop();
}

int32_t recordInt(const std::vector<unsigned char>& record)
{
    // A record of any size other than four bytes gives -1, which equals no valid channel or node
    // count, so the caller sees a mismatch.
    int32_t value = -1;
    if (record.size() == sizeof value) std::memcpy(&value, record.data(), sizeof value);
    return value;
}

// Reads the matrix when the file's counts and key match; false otherwise.
bool readStoredMatrix(const std::string& path, double* fluxmatrix, uint64_t key)
{
    int32_t unit = qfreeu_(), ierr = 0;
    qfopse_(&unit, path.c_str(), "O", "U", &ierr, static_cast<int32_t>(path.size()), 1, 1);
    // A file that cannot be opened ends the run. Only contents that do not match lead to a new
    // calculation.
    if (ierr != 0) fileFailure();
    const int32_t keep = 0;
    std::vector<unsigned char> record;
    const size_t matrixBytes = sizeof(double) * static_cast<size_t>(geo1_.nodes) * meg1_.channels;
    // The records must be read in the order storeMatrix writes them: channels, nodes, matrix, key.
    // The chain stops at the first mismatch and reads no further.
    bool matches = readUnformattedRecord(unit, record) == RecordRead::Record && recordInt(record) == meg1_.channels
                   && readUnformattedRecord(unit, record) == RecordRead::Record && recordInt(record) == geo1_.nodes;
    // The matrix gets its own buffer because the key after it still has to be checked. Until then
    // the caller's array stays untouched.
    std::vector<unsigned char> matrix;
    matches = matches && readUnformattedRecord(unit, matrix) == RecordRead::Record && matrix.size() == matrixBytes
              && readUnformattedRecord(unit, record) == RecordRead::Record && record.size() == sizeof key
              && std::memcmp(record.data(), &key, sizeof key) == 0;
    qfclos_(&unit, &keep);
    if (matches && matrixBytes > 0) std::memcpy(fluxmatrix, matrix.data(), matrixBytes);
    return matches;
}

// Writes the file through a new file beside it and a rename: a failed write never leaves a
// half-written matrix under the name.
void storeMatrix(const std::string& path, const double* fluxmatrix, uint64_t key)
{
    // The process number keeps two runs that store to the same path from writing into one partial
    // file. A leftover of the same name is removed first.
    const std::string partial = path + ".partial" + std::to_string(getpid());
    std::remove(partial.c_str());
    int32_t unit = qfreeu_(), ierr = 0;
    qfopse_(&unit, partial.c_str(), "N", "U", &ierr, static_cast<int32_t>(partial.size()), 1, 1);
    if (ierr != 0) fileFailure();
    const int32_t counts[2] = {meg1_.channels, geo1_.nodes};
    const size_t matrixBytes = sizeof(double) * static_cast<size_t>(geo1_.nodes) * meg1_.channels;
    // The flush is part of the success test because buffered data may fail only when it reaches
    // the file, and a rename after that would publish an incomplete matrix.
    const bool written = writeUnformattedRecord(unit, &counts[0], sizeof(int32_t))
                         && writeUnformattedRecord(unit, &counts[1], sizeof(int32_t))
                         && writeUnformattedRecord(unit, fluxmatrix, matrixBytes)
                         && writeUnformattedRecord(unit, &key, sizeof key) && std::fflush(unitFile(unit)) == 0;
    const int32_t keep = 0;
    qfclos_(&unit, &keep);
    // The rename is tried only after complete writing. On either failure the partial file is
    // deleted before the run stops.
    if (!written || std::rename(partial.c_str(), path.c_str()) != 0) {
        std::remove(partial.c_str());
        fileFailure();
    }
}

}  // namespace

void secondaryFluxMatrix(const int32_t* elnodes, const int32_t* eltypes, const int32_t* elcount, double* fluxmatrix,
                         const double* xyz, const double* cond, const int32_t* pointcount, const double* Q,
                         const int32_t* chantab, const int32_t* typetab)
{
    say(" Preparing magnetic secondary flux integration matrix");
    const std::string path = fileName(40);
    const uint64_t key = fluxKey(elnodes, eltypes, elcount, xyz, cond, pointcount, Q);
    // A nonzero log1(1) forces a new calculation even when the file exists, and the result then
    // replaces that file.
    if (qfilda_(path.c_str(), static_cast<int32_t>(path.size())) && log1(1) == 0) {
        say(" Reading secondary flux matrix from file " + slotText(40));
        if (readStoredMatrix(path, fluxmatrix, key)) return;
    }
    // sekele_ only adds to the matrix, so it has to start from zero.
    std::fill(fluxmatrix, fluxmatrix + static_cast<int64_t>(geo1_.nodes) * meg1_.channels, 0.0);
    int32_t watch = 9, start = 0, read = 1, ierr = 0;
    qscput_(&watch, &start, &ierr);
    const int32_t n = geo1_.elements, zero = 0;
    percen_(&zero, &n);
    for (int32_t e = 1; e <= n; ++e) {
        sekele_(elnodes, eltypes, elcount, xyz, cond, pointcount, Q, chantab, typetab, fluxmatrix, &e);
        percen_(&e, &n);
    }
    const double seconds = qscput_(&watch, &read, &ierr);
    say(" CPU--time for secondary meg integration: " + editG(seconds, 12, 5));
    say(" Finished  magnetic secondary flux integration matrix");
    say(" Storing secondary flux matrix   on file " + slotText(40));
    storeMatrix(path, fluxmatrix, key);
}

}  // namespace fek

using namespace fek;

void intmeg_(const int32_t* elnodes, const int32_t* eltypes, const int32_t* elcount, double* fluxmatrix,
             const double* xyz, const double* cond, const int32_t* pointcount, const double* Q,
             const int32_t* chantab, const int32_t* typetab)
{
    runKernelRoutine([&] {
        secondaryFluxMatrix(elnodes, eltypes, elcount, fluxmatrix, xyz, cond, pointcount, Q, chantab, typetab);
    });
}

// Adds element e's share to the matrix by numerical integration. At each integration point it
// forms sigma times the gradient of each node's shape function and takes the dot product with the
// channel's vector g from gamint_. Calls for different elements accumulate, so calling it twice
// for one element counts that element twice.
void sekele_(const int32_t* elnodes, const int32_t* eltypes, const int32_t* elcount, const double* xyz,
             const double* cond, const int32_t* pointcount, const double* Q, const int32_t* chantab,
             const int32_t* typetab, double* fluxmatrix, const int32_t* e)
{
    runKernelRoutine([&] {
        const int64_t ldxyz = geo1_.nodes, ldcond = geo1_.conductivityElements;
        // The element number also indexes the rows of cond, so it must stay within both counts.
        if (*e < 1 || *e > geo1_.elements || *e > ldcond) stopWithText("sekele: element out of range");
        int32_t nodes[32] = {};
        double local[3 * 32] = {};
        // elnodes holds eight positions per element; a larger count would run into the next
        // element's nodes.
        const int32_t n = std::min<int32_t>(elcount[*e - 1], 8);
        for (int i = 0; i < n; ++i) {
            nodes[i] = elnodes[at(8, i + 1, *e)];
            // Node 0 marks an unused position. Its coordinates stay zero and it receives no
            // contribution below, but it still counts in n.
            if (nodes[i] == 0) continue;
            if (nodes[i] < 1 || nodes[i] > ldxyz) stopWithText("sekele: node out of range");
            for (int c = 0; c < 3; ++c) local[3 * i + c] = xyz[at(ldxyz, nodes[i], c + 1)];
        }
        // The full tensor needs both the switch and exactly six values; otherwise the first value
        // is used as an isotropic conductivity on the diagonal.
        const bool tensor = log1(50) != 0 && geo1_.conductivityValues == 6;
        double sigma[3][3] = {};
        if (tensor) {
            const double v[6] = {cond[at(ldcond, *e, 1)], cond[at(ldcond, *e, 2)], cond[at(ldcond, *e, 3)],
                                 cond[at(ldcond, *e, 4)], cond[at(ldcond, *e, 5)], cond[at(ldcond, *e, 6)]};
            // The six values are ordered xx, yy, zz, xy, yz, xz, and the off-diagonal ones are
            // mirrored to make the matrix symmetric.
            const double s[3][3] = {{v[0], v[3], v[5]}, {v[3], v[1], v[4]}, {v[5], v[4], v[2]}};
            std::memcpy(sigma, s, sizeof sigma);
        } else {
            for (int i = 0; i < 3; ++i) sigma[i][i] = cond[at(ldcond, *e, 1)];
        }
        int32_t degree = tol1_.integrationDegree, count = 0, ierr = 0;
        itpanz_(&eltypes[*e - 1], &n, &degree, &count, &ierr);
        if (ierr != 0) stopWithText("sekele 1");
        const int64_t nodesTotal = geo1_.nodes;
        for (int32_t p = 1; p <= count; ++p) {
            double rule[4];
            itpdat_(&eltypes[*e - 1], &degree, &p, rule, &ierr);
            if (ierr != 0) stopWithText("sekele 2");
            double shape[32] = {}, grad[3 * 32] = {}, detj = 0.0;
            fofagn_(&eltypes[*e - 1], &rule[0], &rule[1], &rule[2], nodes, local, shape, grad, &detj, &ierr);
            if (ierr != 0) stopWithText("sekele 3");
            // The shape functions interpolate the corner coordinates to give the point's position
            // in the mesh's coordinates.
            double r[3] = {0.0, 0.0, 0.0};
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < 3; ++c) r[c] += shape[i] * local[3 * i + c];
            const double weight = rule[3] * detj;
            // sigma * grad N_k for every local node, once per point.
            double current[32][3];
            for (int k = 0; k < n; ++k)
                for (int i = 0; i < 3; ++i)
                    current[k][i] = sigma[i][0] * grad[3 * k] + sigma[i][1] * grad[3 * k + 1] + sigma[i][2] * grad[3 * k + 2];
            for (int32_t c = 1; c <= meg1_.channels; ++c) {
                double g[3];
                // The weight is passed in and not applied again below, so g has to come back
                // already scaled by it.
                gamint_(pointcount, Q, r, chantab, typetab, g, &c, &weight);
                // Columns are channels: with 1000 nodes, node 5 of channel 3 is at index 2 * 1000
                // + 4 = 2004.
                double* column = fluxmatrix + (c - 1) * nodesTotal;
                for (int k = 0; k < n; ++k)
                    if (nodes[k] != 0) column[nodes[k] - 1] += current[k][0] * g[0] + current[k][1] * g[1] + current[k][2] * g[2];
            }
        }
    });
}

// For each axis through the centre of gravity, sums the nodal weight times the squared distance
// from that axis. A weight of 2 at offset (1, 2, 3) adds 2 * (4 + 9) = 26, 2 * (1 + 9) = 20 and 2
// * (1 + 4) = 10. geo2_.centreOfGravity must be set beforehand.
void inrmom_(const double* xyz, const double* weights)
{
    const int64_t n = geo1_.nodes;
    // Keeps the axis index within three components. Moments beyond the dimension are left as they
    // were.
    const int dims = std::clamp(geo1_.dimension, 1, 3);
    for (int i = 0; i < dims; ++i) {
        double sum = 0.0;
        for (int64_t k = 1; k <= n; ++k) {
            double distance = 0.0;
            for (int a = 0; a < dims; ++a) {
                if (a == i) continue;
                const double d = xyz[at(n, k, a + 1)] - geo2_.centreOfGravity[a];
                distance += d * d;
            }
            sum += weights[k - 1] * distance;
        }
        geo2_.momentsOfInertia[i] = sum;
    }
}
