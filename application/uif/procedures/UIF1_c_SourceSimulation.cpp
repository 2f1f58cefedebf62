// The source-simulation operation: the gain of the simulated dipoles (from the sources
// file or from the initial guess of the parameter file) and the optional noise.
#include "application/uif/datafiles/UIF1_c.h"

#include "application/uif/settings/InverseParameters_c.h"
#include "application/uif/procedures/UIF1_Selection.h"
#include "application/uif/datafiles/UIF_DataFileSupport.h"
#include "toolbox/framework/anEEGSensorConfiguration_c.h"
#include "toolbox/framework/anMEGSensorConfiguration_c.h"
#include "application/uif/datafiles/noiseParameter_c.h"
#include "application/uif/procedures/UIF1_HeadOutline.h"

#include <cmath>
#include <iostream>
#include <string>
#include <vector>

namespace {

/// Dipoles from the sources: positions (metres) and moments (Am), one row each.
bool dipolesFromSources(const CON_Matrix_t<float>& Positions, const CON_Matrix_t<float>& Moments,
                        CON_Matrix_t<double>& inPos, CON_Matrix_t<double>& inDir, int& nPos)
{
    // height() counts rows, so this is the number of dipoles.
    nPos = static_cast<int>(Positions.height());
    const int nDir = static_cast<int>(Moments.height());
    // No moments at all is accepted and leaves the direction matrix empty. Otherwise a row must
    // hold exactly x, y and z: six columns, two directions per position, are refused.
    if (nDir != 0 && Moments.length() != 3) {
        std::cout << "ERROR: only one source direction per position implemented!" << std::endl;
        return false;
    }
    // The layout is turned here: the input has a row per dipole, the matrices for the simulator
    // have a column per dipole with x, y and z as rows. distinctPositions reads the same layout.
    inPos.allocate_or_clear(3, nPos);
    if (nDir != 0) inDir.allocate_or_clear(3, nPos);
    std::cout << "Compute sourcesimulation for " << nPos << " nodes and " << nDir << " directions" << std::endl;
    for (int k = 0; k < nPos; ++k) {
        for (int c = 0; c < 3; ++c) inPos[c][k] = Positions[k][c];
        // Only the first ten dipoles are printed; all of them are copied.
        if (k < 10)
            std::cout << "Position (in m): x: " << inPos[0][k] << " y: " << inPos[1][k] << " z: " << inPos[2][k]
                      << std::endl;
    }
    // Bound by the columns of inDir rather than by nPos, so the loop does not run when no moments
    // were given.
    for (int k = 0; k < static_cast<int>(inDir.length()); ++k) {
        for (int c = 0; c < 3; ++c) inDir[c][k] = Moments[k][c];
        if (k < 10)
            std::cout << "Moment (in Am):   x: " << inDir[0][k] << " y: " << inDir[1][k] << " z: " << inDir[2][k]
                      << std::endl;
    }
    return true;
}

/// Dipoles from the initial guess: 100 nAm along each given direction (the first one for
/// the positions without their own), or three unit moments per position without any.
void dipolesFromInitialGuess(const initialguess_c& g, CON_Matrix_t<double>& inPos, CON_Matrix_t<double>& inDir,
                             int& nPos)
{
    std::cout << "\nGet dipoles for source simulation from initial guess" << std::endl;
    nPos = g.m_numinitialguesspos;
    int nDir = g.m_numinitialguessdir;
    // Surplus directions are dropped: with 2 positions and 5 directions the first 2 are used, one
    // for each position.
    if (nPos < nDir) {
        std::cout << "Use only first " << nPos << " directions !!!" << std::endl;
        nDir = nPos;
    }
    // Fewer directions than positions collapse to one: with 5 positions and 3 directions nDir
    // becomes 1, and the loop below gives all five dipoles the first direction.
    if (nDir < nPos && nDir >= 1) nDir = 1;
    if (nDir < 1)
        std::cout << "No directions provided in parameter file. "
                  << "Compute source simulation for 3 orthogonal directions for all positions. "
                  << "The source moment is 1 Am!!!" << std::endl;
    inPos.allocate_or_clear(3, nPos);
    // Without a direction inDir stays empty, which is how the gain computation is asked for the
    // three orthogonal directions.
    if (nDir >= 1) inDir.allocate_or_clear(3, nPos);
    std::cout << "Compute sourcesimulation for " << nPos << " nodes and " << nDir << " directions" << std::endl;
    for (int k = 0; k < nPos; ++k) {
        inPos[0][k] = g.posx[k];
        inPos[1][k] = g.posy[k];
        inPos[2][k] = g.posz[k];
        std::cout << "Position: x: " << inPos[0][k] << " y: " << inPos[1][k] << " z: " << inPos[2][k] << std::endl;
    }
    for (int k = 0; k < static_cast<int>(inDir.length()); ++k) {
        int d = k;
        if (k >= nDir) {
            std::cout << "Use first direction for all dipole positions !!!" << std::endl;
            d = 0;
        }
        // The factor 1e-7 Am is 100 nAm, so direction (0, 0, 1) is printed below as z: 100 nAm.
        // The direction is not normalised, so its length scales the moment: (0, 0, 2) gives 200
        // nAm.
        inDir[0][k] = 1e-7 * g.dirx[d];
        inDir[1][k] = 1e-7 * g.diry[d];
        inDir[2][k] = 1e-7 * g.dirz[d];
        std::cout << "Moment:   x: " << 1e9 * inDir[0][k] << " nAm, y: " << 1e9 * inDir[1][k]
                  << " nAm, z: " << 1e9 * inDir[2][k] << " nAm" << std::endl;
    }
}

// dataSize is the count of numbers addNoise will draw, one per matrix element. Only a file is
// compared with it, and a file that is too short brings a warning, not a failure.
void describeGenerator(STA_RndNumGen_c& rnd, int dataSize)
{
    std::cout << "   Random number generator:" << std::endl;
    switch (rnd.get_generatorType()) {
    case rndGen_file:
        std::cout << "      file: " << rnd.get_filename() << std::endl;
        if (rnd.get_filesize() < dataSize)
            std::cout << "      WARNING: Not enough random numbers in file." << std::endl
                      << "               The same random numbers will be used multiple times." << std::endl
                      << "               Needed random numbers: " << dataSize << std::endl
                      << "               Size of the file:      " << rnd.get_filesize() << std::endl;
        break;
    case rndGen_program: std::cout << "      external program: " << rnd.get_program() << std::endl; break;
    case rndGen_c:
        std::cout << "      standard c function rand(), initialized by srand(time(0))." << std::endl;
        break;
    default: break;
    }
}

/// Where the random numbers come from, for the reasons of a refused noise.
std::string sourceOf(STA_RndNumGen_c& rnd)
{
    switch (rnd.get_generatorType()) {
    // Appending a null C string to a std::string is undefined, so a missing name becomes an empty
    // one.
    case rndGen_file: return std::string("the random-number file ") + (rnd.get_filename() ? rnd.get_filename() : "");
    case rndGen_program: return std::string("the random-number program ") + (rnd.get_program() ? rnd.get_program() : "");
    default: return std::string("the generator ") + rnd.get_generatorTypeString();
    }
}

// Meant for values already found not to be finite: any positive number would come out as inf. NaN
// has to be tested first, since it fails the comparison with 0 and would be shown as -inf.
std::string shown(double value) { return std::isnan(value) ? "nan" : value > 0 ? "inf" : "-inf"; }

/// The positions of the columns with neighbours of other positions dropped: the sources
/// come one column per dipole and sample, the samples of a dipole side by side.
CON_Matrix_t<double> distinctPositions(const CON_Matrix_t<double>& positions)
{
    std::vector<int> kept;
    for (int k = 0; k < static_cast<int>(positions.length()); ++k) {
        // The comparison is exact and only with the last column kept: positions A A B B A give A B
        // A, so a place that returns later is listed again. The empty test guards back() on the
        // first column.
        const bool repeated = !kept.empty() && positions[0][k] == positions[0][kept.back()] &&
                              positions[1][k] == positions[1][kept.back()] &&
                              positions[2][k] == positions[2][kept.back()];
        if (!repeated) kept.push_back(k);
    }
    CON_Matrix_t<double> distinct;
    distinct.allocate_or_clear(3, static_cast<int>(kept.size()));
    for (int k = 0; k < static_cast<int>(kept.size()); ++k)
        for (int r = 0; r < 3; ++r) distinct[r][k] = positions[r][kept[static_cast<size_t>(k)]];
    return distinct;
}

/// Adds noise at the signal-to-noise ratio of the options to every element. False, with
/// the reason noted, when the random numbers cannot be had, one is not finite, or their
/// estimated spread or the scale that follows is not finite: such noise would make the
/// data NaN, or silently leave them without noise.
bool addNoise(noiseParameter_c& noise, CON_Matrix_t<double>& data, UIF_FailureNote& failure)
{
    std::cout << "Noise generation:" << std::endl;
    const int rows = static_cast<int>(data.height()), columns = static_cast<int>(data.length());
    const int dataSize = rows * columns;
    // The variance estimate divides by dataSize - 1, which needs at least two elements. Too little
    // data is not a failure: the simulation succeeds without noise.
    if (dataSize < 2) {
        std::cout << "   WARNING: Not enough data for noise generation:" << std::endl
                  << "            number of sensors X number of samples < 2." << std::endl
                  << "            No noise added." << std::endl;
        return true;
    }
    if (!noise.startProgram())
        return failure.note("the random-number program " + noise.program + " could not be run (it must exist, be "
                            "executable and end with status 0)");
    describeGenerator(noise.rndNums, dataSize);
    std::vector<float> r(static_cast<size_t>(dataSize));
    // All numbers are drawn and checked before the data is touched, so a refused noise leaves no
    // partly noisy matrix.
    for (float& x : r) x = noise.rndNums.get();
    // Asked only after the drawing, as a source can also fail part of the way through.
    if (noise.rndNums.error()) return failure.note(sourceOf(noise.rndNums) + " could not be read to its end");
    for (size_t k = 0; k < r.size(); ++k)
        if (!std::isfinite(r[k]))
            return failure.note("random number " + std::to_string(k + 1) + " of " + sourceOf(noise.rndNums) +
                                " is " + shown(r[k]) + ": noise needs finite numbers");
    // A positive variance is taken as known, with mean 0, and the numbers are used as drawn.
    // Otherwise both are estimated from the numbers themselves.
    if (noise.rndNumsVar > 0.0f) {
        std::cout << "   Expected mean of the random numbers:     " << 0 << std::endl
                  << "   Expected variance of the random numbers: " << noise.rndNumsVar << std::endl;
    } else {
        float sum = 0.0f;
        for (float x : r) sum += x;
        const float mean = sum / static_cast<float>(dataSize);
        float squares = 0.0f;
        // Changes the numbers in place, so the noise has no offset. Numbers 1, 2, 3 have mean 2
        // and become -1, 0, 1; their squares add up to 2 and the variance is 2 / 2 = 1.
        for (float& x : r) {
            x -= mean;
            squares += x * x;
        }
        noise.rndNumsVar = squares / static_cast<float>(dataSize - 1);
        std::cout << "   Estimated mean (moved to 0) of the random numbers: " << mean << std::endl
                  << "   Estimated variance of the random numbers:          " << noise.rndNumsVar << std::endl;
        // Finite numbers can still overflow a float sum. The mean is examined first because a mean
        // that is not finite spoils the variance as well, and the message should name the cause.
        if (!std::isfinite(mean) || !std::isfinite(noise.rndNumsVar))
            return failure.note("the estimated " + std::string(std::isfinite(mean) ? "variance" : "mean") + " of " +
                                sourceOf(noise.rndNums) + " is " +
                                shown(std::isfinite(mean) ? noise.rndNumsVar : mean) +
                                " (numbers too large for single precision): the noise cannot be scaled");
    }
    // The signal power is the mean square over all sensors and samples, without removing a mean:
    // elements 3 and 4 give 25 / 2 = 12.5.
    float secondMoment = 0.0f;
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j) secondMoment = static_cast<float>(secondMoment + data[i][j] * data[i][j]);
    secondMoment /= static_cast<float>(dataSize);
    std::cout << "   Estimated 2nd moment of the signal: " << secondMoment << " " << noise.unit << "^2" << std::endl;
    // The ratio is in decibels of power: at 20 the noise variance is a hundredth of the signal's
    // second moment, at 0 it equals it.
    const float noiseVar = secondMoment / static_cast<float>(std::pow(10.0, noise.snr / 10.0));
    // Random numbers without spread (a constant source) cannot be scaled to a variance:
    // no noise is added rather than dividing by zero.
    if (!(noise.rndNumsVar > 0.0f)) {
        std::cout << "   WARNING: The random numbers have variance 0. No noise added." << std::endl;
        return true;
    }
    // Scaling numbers by a factor scales their variance by its square, hence the root: a needed
    // variance of 0.01 from numbers of variance 4 gives sqrt(0.0025) = 0.05.
    const float scale = std::sqrt(noiseVar / noise.rndNumsVar);
    std::cout << "   Needed noise variance: " << noiseVar << " " << noise.unit << "^2" << std::endl
              << "   Scale for the random numbers: " << scale << " " << noise.unit << std::endl;
    // Large signals can end here: an element of 1e20 has the square 1e40, beyond the range of a
    // float, so the second moment and the scale become infinite.
    if (!std::isfinite(scale))
        return failure.note("the scale of the noise is " + shown(scale) + " (second moment of the signal " +
                            std::to_string(secondMoment) + ", SNR= " + std::to_string(noise.snr) + ")");
    // Runs through the numbers in step with the elements, row by row, so each element gets its own
    // number.
    int k = 0;
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j) data[i][j] += static_cast<double>(scale * r[static_cast<size_t>(k++)]);
    return true;
}

}  // namespace

// Positions from the sources take precedence; the initial guess is consulted only when there are
// none, and Moments are then ignored. Either way the dipoles end up in inPos and inDir, and the
// rest of the work is the same for both origins.
bool UIF1_c::uif1_sourcesimulation(const UIF1_ForwardModel& inModel, MatrixF& Positions, MatrixF& Moments,
                                   noiseParameter_c& noiseParams, MatrixD& outResultMatrix)
{
    UIF1_Simulator s;
    if (!uif1_selectSimulator(s, inModel, m_Failure)) return false;
    CON_Matrix_t<double> inPos, inDir;
    int nPos = 0;
    if (Positions.height() > 0) {
        if (!dipolesFromSources(Positions, Moments, inPos, inDir, nPos)) return false;
    } else {
        const initialguess_c& g = inModel.p.m_InitialGuessSettings;
        // Without sources and without an initial guess there is nothing to simulate: that
        // is a failure, not empty data.
        if (!g.m_bUpdatedSettings) {
            std::cout << "ERROR: no initial source position set in parameter file and no sources file set."
                      << std::endl;
            return false;
        }
        dipolesFromInitialGuess(g, inPos, inDir, nPos);
    }
    // Only warns; the simulation goes on whatever the outline says. Repeats are dropped first so
    // that a dipole with 100 samples is checked once, not 100 times. The closing text names the
    // unit that fits the origin of the positions.
    uif1_warnOutsideHead(UIF1_HeadOutline::ofModel(inModel.forwardType, inModel.head, inModel.p.m_SpheresSettings),
                         distinctPositions(inPos), "simulated dipole",
                         Positions.height() > 0 ? " (the positions of the sources file are read in mm)"
                                                : " (positions of [InitialGuess] are in m)");
    s.sim->computeGainMatrix(nPos, inPos, inDir, outResultMatrix);
    // Without requested noise addNoise is not called and the result is true. When the noise is
    // refused the result is false, but outResultMatrix already holds the noise-free data.
    return !noiseParams.generateNoise || addNoise(noiseParams, outResultMatrix, m_Failure);
}
