// How a SAM image value is formed at one node from the scalar beamformers of its
// states: the unit mapper (source moment: square root of a power; source power: the
// power itself) and the state mappers (noise corrections), each with its display text.
// P = invQ (source power) and N = Q2 (projected noise power) of a state.
#ifndef INVERSE_BEAMF_INV_SAMFUNCOBJS_C_H
#define INVERSE_BEAMF_INV_SAMFUNCOBJS_C_H

#include "toolbox/inverse/beamf/INV_BeamfCoeffs.h"

#include <cmath>

struct INV_SamFuncObjs_c {
    struct unitMapperT {
        struct momentT {
            static const char* text() { return "source moment"; }
            double operator()(double x) const { return std::sqrt(x); }
        };
        struct powerT {
            static const char* text() { return "source power"; }
            double operator()(double x) const { return x; }
        };
    };

    struct singleStateMapperT {
        template <class U> struct noNoiseCorrectionT {
            static const char* text() { return "singe-state, no noise correction"; }
            double operator()(INV_ScalarBeamfCoeffs_c& a) const { return U()(a.invQ()); }
        };
        template <class U> struct pseudoZT {
            static const char* text() { return "singe-state, pseudo-Z"; }
            double operator()(INV_ScalarBeamfCoeffs_c& a) const { return U()(a.invQ() / a.calc_Q2()); }
        };
    };

    struct dualStateMapperT {
        template <class U> struct noNoiseCorrectionT {
            static const char* text() { return "dual-state, no noise correction"; }
            double operator()(INV_ScalarBeamfCoeffs_c& a, INV_ScalarBeamfCoeffs_c& c) const
            {
                return U()(a.invQ()) - U()(c.invQ());
            }
        };
        template <class U> struct pseudoZT {
            static const char* text() { return "dual-state, pseudo-Z"; }
            double operator()(INV_ScalarBeamfCoeffs_c& a, INV_ScalarBeamfCoeffs_c& c) const
            {
                return U()(a.invQ() / a.calc_Q2()) - U()(c.invQ() / c.calc_Q2());
            }
        };
        template <class U> struct pseudoTT {
            static const char* text() { return "dual-state, pseudo-T"; }
            double operator()(INV_ScalarBeamfCoeffs_c& a, INV_ScalarBeamfCoeffs_c& c) const
            {
                return (U()(a.invQ()) - U()(c.invQ())) / (U()(a.calc_Q2()) + U()(c.calc_Q2()));
            }
        };
        template <class U> struct pseudoFT {
            static const char* text() { return "dual-state, pseudo-F"; }
            double operator()(INV_ScalarBeamfCoeffs_c& a, INV_ScalarBeamfCoeffs_c& c) const
            {
                return U()(a.invQ() / c.invQ());
            }
        };
    };
};

#endif
