// The FEM kernel's shared records: process-wide structures with undecorated C names,
// through which the FEM simulator, the grid generators and the kernel routines exchange
// settings and sizes. Members keep the records' word order; a word's number is given
// beside it where callers refer to it by number. Reserved words keep their start values.
//
// Calling convention of every kernel routine (name_ with C linkage): each explicit
// argument by address; INTEGER is int32_t, REAL*8 double, a logical an int32_t (0/1);
// a text argument is a blank-padded char field whose length follows all explicit
// arguments by value as int32_t. Arrays are column-major and 1-based: a(i, j) of a
// leading dimension ld is element (j - 1) * ld + i - 1 of the C array.
//
// Sign convention: the kernel solves A x + b = 0; a unit source at node k is b(k) = -1.
//
// Units: lengths in the mesh's unit, mm on the FEM path (so are all positions the records
// describe); conductivities in S/mm; the numbers of tolerances, widths and weights have none.
#ifndef FEM_KERNEL_FEK_SHAREDRECORDS_H
#define FEM_KERNEL_FEK_SHAREDRECORDS_H

#include <cstdint>
#include <string>

constexpr int fekFileNameLength = 80;
constexpr int fekFileSlots = 50;

struct FekFile1 {
    char filnam[fekFileSlots][fekFileNameLength];  // slot k is filnam[k - 1], blank-padded
};

struct FekGeo1 {
    int32_t nodes;                  // 1: also the leading dimension of xyz
    int32_t elements;               // 2
    int32_t dimension;              // 3: 2 or 3
    int32_t symmetricEntries;       // 4
    int32_t conductivityElements;   // 5: leading dimension of cond
    int32_t largestRowLength;       // 6
    int32_t unsymmetricEntries;     // 7
    int32_t sourceDirections;       // 8
    int32_t packedVenantSize;       // 9
    int32_t reserved10[3];          // 10-12
    int32_t venantOrder;            // 13
    int32_t analyticSolution;       // 14 (start value 1)
    int32_t lastGridSymmetricEntries;  // 15
    int32_t conductivityValues;     // 16: 1 isotropic or 6 tensor (start value 1)
};

constexpr int fekLog1Words = 52;
struct FekLog1 {
    int32_t word[fekLog1Words];  // switch k is word[k - 1]; nonzero means on
};

struct FekInpu {
    double sigma0;     // 1: conductivity at the dipole, S/mm
    double epsilon;    // 2: width of the simulated Dirac source (no unit)
    double reserved3;  // 3 (start value 1.0e-6)
};

struct FekTol1 {
    int32_t solverMethod;           // 1
    int32_t integrationDegree;      // 2 (start value 1); lowered in place by itpanz_
    int32_t reserved3;              // 3 (start value 1)
    int32_t venantSmoothness;       // 4
};

struct FekTol2 {
    double tolerance;       // 1 (start value 1.0e-12)
    double reserved2;       // 2 (start value 1.0e-10)
    double residualNorm;    // 3: |A x + b| after the last solve
};

struct FekDip1 {
    double modelDistance;     // 1: pole distance, mm
    double halfLargestExtent; // 2: extgeo_, mm
    double diagonal;          // 3: extgeo_, mm
    double modelScale;        // 4: reference length of the Venant moments, mm
    double threshold;         // 5: fraction of the largest simulated source (no unit)
};

struct FekGeo2 {
    double largest[3];     // 1-3: of the node coordinates, mm
    double smallest[3];    // 4-6: mm
    double extent[3];      // 7-9: mm
    double centreOfGravity[3];    // 10-12: mm
    double momentsOfInertia[3];   // 13-15: kg mm^2
    double reserved16[3];         // 16-18
    double largestSourceDistance; // 19: mm
};

struct FekGeo3 {
    double reserved1;
    double volume;  // 2: mm^3
    double mass;    // 3: kg
};

struct FekInf1 {
    int32_t influenceNodes;   // 1
    int32_t evaluationNodes;  // 2
    int32_t correlationNodes; // 3
};

struct FekFla1 {
    int32_t nodes;       // 1: of a secondary geometry (or source positions)
    int32_t elements;    // 2
    int32_t dimension;   // 3
    int32_t reserved4[2];
};

struct FekInv1 {
    int32_t reserved1[5];
    int32_t nodadjMode;   // 6 (2 once a simulator is built)
    int32_t reserved7[9];
};

struct FekInv2 {
    double reserved1[3];
    double lambda;        // 4: weight of the Venant regularisation (no unit)
    double reserved5[5];
};

struct FekMeg1 {
    int32_t coilNodes;          // 1
    int32_t coilElements;       // 2
    int32_t coilDimension;      // 3
    int32_t channels;           // 4
    int32_t electrodes;         // 5
    int32_t barPoints;          // 6
    int32_t sensorTypes;        // 7
    int32_t systems;            // 8
    int32_t elementsPerType;    // 9
};

struct FekCha1 {
    char text[5];  // "xyz" and two zero bytes
};

struct FekQorvn {
    char text[20];   // "$q" and blanks
    int32_t flag;    // 2
    char reserved[8];
};

struct FekFoflb {
    int32_t switch1;
    int32_t switch2;
};

/// The element-conductivity range table left by reaper_.
constexpr int fekMaxRanges = 10;
struct FekLeii {
    int32_t first[fekMaxRanges];  // 1-10
    int32_t last[fekMaxRanges];   // 11-20
    int32_t count;                // 21
};
struct FekLeid {
    double value[6][fekMaxRanges];  // component c of range r: value[c - 1][r - 1]
};

extern "C" {
extern FekFile1 file1_;
extern FekGeo1 geo1_;
extern FekLog1 log1_;
extern FekInpu inpu_;
extern FekTol1 tol1_;
extern FekTol2 tol2_;
extern FekDip1 dip1_;
extern FekGeo2 geo2_;
extern FekGeo3 geo3_;
extern FekInf1 inf1_;
extern FekFla1 fla1_;
extern FekInv1 inv1_;
extern FekInv2 inv2_;
extern FekMeg1 meg1_;
extern FekCha1 cha1_;
extern FekQorvn qorvn_;
extern FekFoflb foflb_;
extern FekLeii leii_;
extern FekLeid leid_;
}

namespace fek {

/// Switch k (1-based) of log1_.
inline int32_t& log1(int k) { return log1_.word[k - 1]; }

/// Puts every shared record back to its start values (tests; a new process).
void resetSharedRecords();

/// Stores name in file slot (1..50). A name longer than the slot, one with trailing
/// blanks or with a zero byte would name another file once stored: it is refused
/// (false) and the slot keeps its name. An empty name blanks the slot.
bool setFileName(int slot, const std::string& name);
/// The name in slot (1..50) without trailing blanks.
std::string fileName(int slot);

}  // namespace fek

#endif
