// The four uniform generators ran0..ran3 (minimal standard, shuffled minimal standard,
// L'Ecuyer's combined generator, Knuth's subtractive generator). Their tables are shared
// by every caller in the process and are not locked; only the state word is the caller's.
// The buffered source that hands their numbers out is STA_RndNumGen_c.
#ifndef STATISTICS_STA_RNDNUMGENERATORS_H
#define STATISTICS_STA_RNDNUMGENERATORS_H

#include <cstdint>

namespace sta_generators {

/// Each call returns the next deviate in (0, 1) as a float (formed in double) and advances
/// idum and the generator's shared tables. A negative idum (for ran1 and ran2 also 0)
/// reseeds; ran1 also reseeds while its table is empty. Seeds are meant to lie within
/// the 32-bit range -2147483647..-1.
float ran0(int64_t& idum);
float ran1(int64_t& idum);
float ran2(int64_t& idum);
float ran3(int64_t& idum);

}  // namespace sta_generators

#endif
