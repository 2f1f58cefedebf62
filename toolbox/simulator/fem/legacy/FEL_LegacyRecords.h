// The named records that only the legacy routines use, with their words numbered from 1
// as the legacy code refers to them.
#ifndef FEM_LEGACY_FEL_LEGACYRECORDS_H
#define FEM_LEGACY_FEL_LEGACYRECORDS_H

#include <cstdint>

struct FelAnli { int32_t word[8]; };   // 1 seed, 2 dipoles, 5 annealing steps, 6 least-squares method, ...
struct FelAnld { double word[8]; };    // 1 start temperature, 3 decreasing factor, 8 signal-to-noise (10.0)
struct FelFuxx { double word[5]; };    // 5 desired chi-square value
struct FelLaso { int32_t word[15]; };  // 1 eigenvalues, 2 digits, 6 block, 7 maxop, 8 maxj, 11 modes, 13 store
struct FelDlan { double word[7]; };    // 6 dynamic shift, 7 relative accuracy
struct FelLnzc { int32_t word[29]; };  // 26 inertia, 27 steps per shift
struct FelNsvd { int32_t word[1]; };   // SVD work-array size
struct FelLoui { double word[2]; };    // 1 r parameter (2.0), 2 accumulated residual
struct FelInv3 { double word[3]; };    // 1 sum of squares, 2 norm of the EEG data, 3 removed average
struct FelFsol { int32_t word[2]; };   // 2 output of the equation-system dump (1 direct access, 2 Krylov)

extern "C" {
extern FelAnli anli_;
extern FelAnld anld_;
extern FelFuxx fuxx_;
extern FelLaso laso_;
extern FelDlan dlan_;
extern FelLnzc lnzc_;
extern FelNsvd nsvd_;
extern FelLoui loui_;
extern FelInv3 inv3_;
extern FelFsol fsol_;
}

namespace fel {

/// Word k (1-based) of a record made of words of one type (the kernel's records included).
template <class Word, class Record>
Word& word(Record& record, int k)
{
    static_assert(sizeof(Record) % sizeof(Word) == 0, "record of whole words");
    return reinterpret_cast<Word*>(&record)[k - 1];
}

/// The legacy records back to their start values (tests; a new process).
void resetLegacyRecords();

}  // namespace fel

#endif
