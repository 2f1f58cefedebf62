/*
 * Supplies the random draws, the acceptance test, the checks of the settings and the temperature
 * control of an annealing run. metropolis draws through ran2, so both advance the same seed word
 * and Ran2Shared, and an added or reordered draw changes the rest of the random sequence. A
 * Schedule expects one record call per move; temperature() then holds for the next move.
 */
#include "toolbox/inverse/INV_Annealing.h"

#include "toolbox/statistics/STA_GeneratorCores.h"

#include <cmath>
#include <cstdio>

namespace inv_annealing {
namespace {

constexpr double scale = 4.656613057391769e-10;  // 1 / m1
constexpr double largest = 0.99999988;

}  // namespace

float ran2(long& seed, Ran2Shared& shared)
{
    if (seed <= 0) {
        seed = -seed < 1 ? 1 : -seed;
        sta_generators::seedCombined(seed, shared.second, shared.last, shared.table);
    }
    sta_generators::nextCombined(seed, shared.second, shared.last, shared.table);
    const float value = static_cast<float>(scale * static_cast<double>(shared.last));
    // Rounding to float can lift a value just under 1 to 1.0. The cap prevents this, so a count n
    // times the draw, cut to an integer, is at most n - 1 and can serve as an index.
    return value > largest ? static_cast<float>(largest) : value;
}

bool metropolis(double newValue, double oldValue, double temperature, long& seed, Ran2Shared& shared)
{
    const double delta = newValue - oldValue;
    if (delta <= 0.0) return true;
    const float r = ran2(seed, shared);
    // At temperature 2 a rise of 2 gives exp(-1), about 0.37, so some 37 % of such moves pass.
    return std::exp(-delta / temperature) > r;
}

static bool checkSettings(float& startTemperature, float& decreasingFactor, int& maximumSteps)
{
    std::printf("\nSimulated Annealing Paramters\n");
    std::printf("  Starting Temperature: %f\n", startTemperature);
    if (startTemperature <= 0.0f) {
        std::printf("  Starting temperature is ZERO. Must be larger than ZERO. Reset to 1.\n");
        startTemperature = 1.0f;
    }
    std::printf("  Decreasing Factor: %f\n", decreasingFactor);
    if (decreasingFactor <= 0.0f) {
        std::printf("  Decreasing factor is less than 0.8. Must be larger in order not to fall into a local "
                    "minimum. Reset to 0.5.\n");
        decreasingFactor = 0.5f;
    }
    std::printf("  Maximum Iteration: %d\n", maximumSteps);
    if (maximumSteps == 0) {
        std::printf("  Maximum Iteration is ZERO. Must be larger than ZERO. Reset to 1000\n");
        maximumSteps = 1000;
    }
    if (maximumSteps < 0) {
        std::printf("  Maximum Iteration is negative: no step would be made. Program stopped.\n");
        return false;
    }
    return true;
}

static bool checkDipoleCount(int dipoles, long nodes)
{
    if (dipoles == 0) {
        std::printf("number of dipole is ZERO.   Program stopped !!!!");
        return false;
    }
    // One node must stay free: the search redraws until it hits an unoccupied node, and on a full
    // grid that loop would not end.
    if (dipoles < 0 || dipoles >= nodes) {
        std::printf("number of dipoles %d: must be at least 1 and below the %ld grid nodes.   Program stopped !!!!\n",
                    dipoles, nodes);
        return false;
    }
    return true;
}

bool checkSearch(float& startTemperature, float& decreasingFactor, int& maximumSteps, int dipoles, long nodes)
{
    return checkSettings(startTemperature, decreasingFactor, maximumSteps) && checkDipoleCount(dipoles, nodes);
}

Schedule::Schedule(float startTemperature, float decreasingFactor, long nodes)
    : m_T(static_cast<double>(startTemperature)), m_Factor(static_cast<double>(decreasingFactor)), m_Nodes(nodes)
{
    float f = decreasingFactor;
    // The exponent doubles in each pass (2, 4, 8, 16, 32): a factor of 0.99 gives about 0.725.
    for (int i = 0; i < 5; ++i) f = f * f;
    m_F = static_cast<double>(f);
}

void Schedule::record(bool accepted)
{
    if (accepted) ++m_Accepted;
    ++m_Tries;
    if (m_Accepted < m_Nodes && m_Tries != 10 * m_Nodes) return;
    if (m_Phase == 1) {
        m_T *= m_Factor;
    } else {
        // With 100 nodes, 100 acceptances in 150 moves give 0.67 and heat; 100 in 105 give 0.95,
        // which starts the cooling phase with the temperature unchanged. Phase 1 is not left
        // again.
        const double ratio = static_cast<double>(m_Accepted) / static_cast<double>(m_Tries);
        if (ratio < 0.9) {
            m_Phase = -1;
            m_T /= m_F;
        } else if (ratio > 0.99 && m_Phase == 0) {
            m_T *= m_F;
        } else {
            m_Phase = 1;
        }
    }
    m_Tries = m_Accepted = 0;
}

}  // namespace inv_annealing
