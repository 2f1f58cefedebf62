// The pieces the two simulated-annealing searches share: L'Ecuyer's combined generator with
// a Bays-Durham shuffle (each search class keeps its own shared table), the Metropolis
// acceptance test, the checked settings with their printed lines and the temperature
// schedule that first tunes the acceptance ratio into 90..99 % and then cools.
#ifndef INVERSE_INV_ANNEALING_H
#define INVERSE_INV_ANNEALING_H

namespace inv_annealing {

/// The generator state that all objects of one search class share: the second
/// generator, the last output word and the shuffle table.
struct Ran2Shared {
    long second = 123456789;
    long last = 0;
    long table[32] = {};
};

/// The next deviate in (0, 1) as a float. A seed word <= 0 reseeds first (the word becomes
/// its negation, at least 1).
float ran2(long& seed, Ran2Shared& shared);

/// Accepts newValue against oldValue at temperature T: always when it is not worse (no
/// draw); otherwise draws r and accepts when exp(-Δ / T) > r. A Δ that is not a number
/// draws and rejects.
bool metropolis(double newValue, double oldValue, double temperature, long& seed, Ran2Shared& shared);

/// Checks a search's settings and its dipole count over `nodes` grid nodes. Prints the
/// "Simulated Annealing Paramters" block and corrects a start temperature or decreasing
/// factor <= 0 (to 1 and 0.5) and a zero step limit (to 1000), each with its message. A step
/// limit below 0 is refused with a message: false. Then needs 1 <= dipoles < nodes and
/// prints why not ("number of dipole is ZERO.   Program stopped !!!!" for none).
bool checkSearch(float& startTemperature, float& decreasingFactor, int& maximumSteps, int dipoles, long nodes);

/// The temperature of a search: raised by 1/F while under 90 % of a stage's moves are
/// accepted, lowered by F while over 99 % (before any heating), then multiplied by the
/// decreasing factor after every stage. F = factor³² in single precision.
class Schedule {
public:
    Schedule(float startTemperature, float decreasingFactor, long nodes);
    double temperature() const { return m_T; }
    /// Records one move; a stage ends after `nodes` acceptances or 10 x nodes moves.
    void record(bool accepted);

private:
    double m_T;
    double m_Factor;
    double m_F;
    long m_Nodes;
    int m_Phase = 0;
    long m_Tries = 0;
    long m_Accepted = 0;
};

}  // namespace inv_annealing

#endif
