/*
 * Defines the shared legacy records with C linkage and clears them to zero on request, except the
 * two words that start at 10.0 and 2.0.
 */
#include "toolbox/simulator/fem/legacy/FEL_LegacyRecords.h"

extern "C" {
FelAnli anli_;
FelAnld anld_ = {{0, 0, 0, 0, 0, 0, 0, 10.0}};
FelFuxx fuxx_;
FelLaso laso_;
FelDlan dlan_;
FelLnzc lnzc_;
FelNsvd nsvd_;
FelLoui loui_ = {{2.0, 0}};
FelInv3 inv3_;
FelFsol fsol_;
}

namespace fel {

void resetLegacyRecords()
{
    anli_ = FelAnli{};
    anld_ = FelAnld{};
    // The cleared record has lost its nonzero start value, so it is set again afterwards.
    anld_.word[7] = 10.0;
    fuxx_ = FelFuxx{};
    laso_ = FelLaso{};
    dlan_ = FelDlan{};
    lnzc_ = FelLnzc{};
    nsvd_ = FelNsvd{};
    loui_ = FelLoui{};
    loui_.word[0] = 2.0;
    inv3_ = FelInv3{};
    fsol_ = FelFsol{};
}

}  // namespace fel
