/*
 * Prints three fixed texts on standard output: a framed start banner with literature references,
 * the option summary and a set of sample command lines. The banner builds its boxes by padding
 * each text to a given width and closing it with a bar, while the other two print their string
 * tables as they stand. Output goes through one helper that writes a single line. No state is kept
 * between calls and no input is read, so the three functions do not depend on each other's order.
 * The option names and defaults are plain text with no link to the code that interprets them, so a
 * change to an option has to be repeated here by hand.
 */
#include "application/uif/UIF_Banner.h"

#include <iostream>
#include <string>

namespace {

// Every line ends with a flushed line end.
void line(const std::string& text) { std::cout << text << std::endl; }

/// "| " + text, padded with blanks so that the closing "|" stands in column `width`.
std::string framed(const std::string& text, size_t width)
{
    // The bar and the blank take two columns, and the closing bar takes one, so a text fits when
    // it has at most width - 3 characters: 58 for a width of 61, 62 for a width of 65.
    std::string result = "| " + text;
    // The comparison has to come before the subtraction: both sides are unsigned, so for a long
    // text the difference would wrap to a huge count. An empty text at width 61 gives 2
    // characters, gets 58 blanks and ends at 61 with the bar. A text over the limit is not cut;
    // its bar just moves to the right. width must be at least 1, since width - 1 would wrap too.
    if (result.size() < width - 1) result.append(width - 1 - result.size(), ' ');
    return result + "|";
}

// Prints the rows of one paper and the rule that closes its box. The opening rule is left to the
// caller. The array arrives as a pointer without its length, so count must not exceed the number
// of entries.
void reference(const char* const* lines, int count, size_t width)
{
    // An empty entry still gives a full row with both bars, which is how the tables leave space
    // under a paper.
    for (int i = 0; i < count; ++i) line(framed(lines[i], width));
    // The constructor takes the count first and the character second. Reversed, the call would
    // still compile, because both convert, but would give a line of some other character.
    line(std::string(width, '='));
}

}  // namespace

// Writes two boxes of different width: the program heading, then the papers to cite.
void printBanner()
{
    // The wider box is needed by the references. The longest row, on boundary element models, has
    // 61 characters: with the leading bar and blank that makes 63, one blank is added and the bar
    // stands in column 65. At 61 columns it would run past the frame.
    const size_t narrow = 61, wide = 65;
    line(std::string(narrow, '='));
    // This row is padded by hand instead of by framed(): 2 characters of frame, 53 of text, 5
    // blanks and the bar make 61. A change of wording means recounting the blanks or switching to
    // framed().
    line("| Command line level user interface for inverse toolbox     |");
    // An empty text makes a spacer row of the box, whereas line("") would leave a gap in the
    // frame.
    line(framed("", narrow));
    line(framed("1998-2005 Quazel toolbox, source analysis group", narrow));
    line(framed("2001-2005 Quazel toolbox, forward modelling group", narrow));
    line(framed("2002-2005 Quazel toolbox, finite element group", narrow));
    line(framed("2003-2005 Quazel toolbox, realtime and devices group", narrow));
    line(framed("", narrow));
    line(framed("email : source-analysis@quazel.example", narrow));
    line(framed("email : forward-models@quazel.example", narrow));
    line(framed("email : fem@quazel.example", narrow));
    // Also padded by hand, to 61 columns. The dollar-delimited fields have the form of RCS and CVS
    // keywords, which those tools replace in the source; a replacement of another length shifts
    // the closing bar.
    line("| $Revision: 1.4 $    $Date: 2005/03/12 18:54:50 $          |");
    line(framed("email : toolbox@quazel.example", narrow));
    line(std::string(narrow, '='));
    // Here a truly empty line is wanted, since the first box is already closed and the second has
    // not begun.
    line("");

    // The number of entries, blank rows included, is repeated as a literal in the matching
    // reference() call below. Adding a row here without raising that number leaves the last row
    // unprinted; removing one without lowering it would read past the array.
    static const char* const first[] = {
        "Quazel toolbox group.",
        "Boundary element head models for EEG and MEG source analysis.",
        "Quazel technical report 1, 2003.",
        "",
    };
    // This entry runs over several rows because framed() does not wrap text: each row has to be
    // split by hand to stay within 62 characters. Its two empty strings count towards the 7 rows
    // passed below.
    static const char* const second[] = {
        "Quazel toolbox group.",
        "Finite element head models with anisotropic conductivity:",
        "transfer matrices, algebraic multigrid and the",
        "Venant and subtraction dipole models.",
        "Quazel technical report 2, 2004.",
        "",
        "",
    };
    // Four rows again, the last of them blank, matching the count in the third call.
    static const char* const third[] = {
        "Quazel toolbox group.",
        "Distributed linear estimates, dipole fits and beamformers.",
        "Quazel technical report 3, 2005.",
        "",
    };
    // The heading gets a rule above and one below, which reference() does not supply as it draws
    // just the lower rule of a paper.
    line(std::string(wide, '='));
    line(framed("If you use Vorlix, please reference the following papers:", wide));
    line(std::string(wide, '='));
    // The second rule in a row is intended: the one before closes the heading, and this one opens
    // the box of the first paper. Without it that box would have no upper edge of its own.
    line(std::string(wide, '='));
    // Prints four framed rows and the closing rule, five lines in total. The count has to follow
    // the table above.
    reference(first, 4, wide);
    line("");
    // Each further paper repeats this pattern: an empty line, an opening rule, then reference()
    // with its rows and closing rule. A new paper needs all three steps.
    line(std::string(wide, '='));
    reference(second, 7, wide);
    line("");
    line(std::string(wide, '='));
    reference(third, 4, wide);
    line("");
}

// Lists the options with their short and long spelling, meaning and default. Two of them are
// marked Input/Output: the lead field file is written by the lead field procedures and read by
// those that start from a given matrix, and the parameter file is read for settings but also
// receives the error records of uif2_append_ErrorMessage.
void printUsage()
{
    // One entry is one output line, blanks included, so the column layout rests on the spaces
    // typed here. Keep the comma after each entry: without it the compiler joins two neighbouring
    // literals, and two lines merge without an error.
    static const char* const lines[] = {
        "Usage: dorvane <options>, where <options> includes:",
        "",
        "     -i     -inverseproceduretype ",
        "                movingdipolefit | rotatingdipolefit | fixeddipolefit | ",
        "                goalfunctionscan_oncortex | goalfunctionscan_onbrainsurface | goalfunctionscan_inbrainvolume | ",
        "                MUSIC_oncortex | MUSIC_onbrainsurface | MUSIC_inbrainvolume | ",
        "                STR_oncortex | STR_onbrainsurface | STR_inbrainvolume | ",
        "                linear_estimation_oncortex | linear_estimation_onbrainsurface | linear_estimation_inbrainvolume | ",
        "                leadfieldmatrix_oncortex | leadfieldmatrix_onbrainsurface | leadfieldmatrix_inbrainvolume | ",
        "                leadfieldmatrix_hlib | ",
        "                STR_oncortex_with_leadfield | ",
        "                STR_onbrainsurface_with_leadfield | ",
        "                STR_inbrainvolume_with_leadfield | ",
        "                linear_estimation_oncortex_with_leadfield | ",
        "                linear_estimation_onbrainsurface_with_leadfield | ",
        "                linear_estimation_inbrainvolume_with_leadfield | ",
        "                BEMsystemmatrix | BEMmagsystemmatrix | ",
        "                FEtransfermatrix |",
        "                sourcesimulation |",
        "                simulatedannealing | conductivityfitting |",
        "                beamformer_inbrainvolume | beamformer_inbrainvolume_with_leadfieldmatrix |",
        "                sam | sam_with_leadfieldmatrix |",
        "                datacov",
        "             Inverse procedure type. Default: (none)",
        "",
        "     -r     -refdatafile <string>",
        "             Input: Reference data file. Default: (none)",
        "     -h     -headgridfile <string>",
        "             Input: Headgrid file. Default: (none)",
        "     -g     -searchspacegridfile <string>",
        "             Input: Search space grid file. Default: (none)",
        "     -t     -transfermatrixfile <string>",
        "             Input: Transfer matrix file. Default: (none)",
        "     -l     -leadfieldfile <string>",
        "             Input/Output: Leadfield matrix file. Default: (none)",
        "     -s     -sensorfile <string>",
        "             Input: Sensor file. Default: (none)",
        "     -o     -resultfile <string>",
        "             Output: Result file. Default: (none)",
        "     -p     -parameterfile <string>",
        "             Input/Output: Parameter file. Default: error.par",
        "",
        "     -dip   -sourcefile <string>",
        "             Input: Sourceconfiguration file for source simulation. Default: (none)",
        "",
        "     -ndip  -numberdipole <int>",
        "             Number of Dipoles. Default: 1",
        "     -sens  -sensortype EEG | MEG",
        "             Sensor type. Default: EEG",
        "     -fwd   -forwardtype Sphere | BEM | FEM",
        "             Forward type. Default: BEM",
        "     -opt   -optimizertype Simplex | Marquardt | SimulatedAnnealing",
        "             Optimizer type. Default: Marquardt",
        "     -crit  -criteriatype MinimumSquareError | MaximumEntropy | MaximumProbability",
        "             Criteria type. Default: MinimumSquareError",
        "     -norm  -inversetype L2 | Loreta | sLoreta | sLoretaFocuss",
        "             Inverse type. Default: L2",
        "     -inv   -invertertype Tikhonow | TruncatedSVD",
        "             Inverse type. Default: TruncatedSVD",
        "     -vol   -searchvolumetype InEntireBrain",
        "             Search volume. Default: InEntireBrain",
        "     -guess -initialguesstype Standard",
        "             Initial guess type. Default: Standard",
        "",
        "     -mask  <filename>",
        "            Used in sam and sam_with_leadfieldmatrix.",
        "            Excludes parts of the search space grid file (-g) from calculation.",
        "            Default: no mask.",
        "",
        "     -help   detailed information on the command line arguments",
        "",
        "",
        "",
    };
    // The loop takes the length from the array, so entries can be added or removed without
    // adjusting a count, unlike in the banner. Each entry is converted to a temporary std::string
    // for the call, which is why a blank line has to be "" and never a null pointer.
    for (const char* text : lines) line(text);
}

// Shows, group by group, which options a procedure takes. The words after the options, such as
// inHeadGridFileName, are placeholders that largely follow the parameter names of the drivers in
// UIF2_c, so a renamed parameter can be traced to its option here.
void printExamples()
{
    // Several empty strings on one source line are separate entries: "", "" prints two blank
    // lines, which mark the end of a group, while a single one separates the commands within it.
    // Command lines are not broken, however long they are, so they can be copied whole; the
    // terminal does the wrapping. The last entry starts with a tab to set the remark off from the
    // command above it.
    static const char* const lines[] = {
        "Linear Estimation:",
        "-i linear_estimation_oncortex -r inReferenceDataFileName -g inCortexGridFileName -h inHeadGridFileName -s inSensorConfigurationFileName -p inParameterFileName -o outResultFilename -fwd  inForwardType -norm inInverseType -inv inInverterType",
        "",
        "-i linear_estimation_onbrainsurface -r inReferenceDataFileName -g inBrainSurfaceGridFileName -h inHeadGridFileName -s inSensorConfigurationFileName -p inParameterFileName -o outResultFilename -fwd inForwardType  -norm inInverseType -inv inInverterType ",
        "",
        "-i linear_estimation_inbrainvolume -r inReferenceDataFileName -g inBrainVolumeGridFileName -h inHeadGridFileName -s inSensorConfigurationFileName -p inParameterFileName -o outResultFilename -fwd inForwardType -norm inInverseType -inv inInverterType  ",
        "", "",
        "STR:",
        "-i STR_oncortex -r inReferenceDataFileName -g inCortexGridFileName -h inHeadGridFileName -s inSensorConfigurationFileName -p inParameterFileName -o outResultFilename -fwd  inForwardType ",
        "",
        "-i STR_onbrainsurface -r inReferenceDataFileName -g inBrainSurfaceGridFileName -h inHeadGridFileName -s inSensorConfigurationFileName -p inParameterFileName -o outResultFilename -fwd inForwardType ",
        "",
        "-i STR_inbrainvolume -r inReferenceDataFileName -g inBrainVolumeGridFileName -h inHeadGridFileName -s inSensorConfigurationFileName -p inParameterFileName -o outResultFilename -fwd inForwardType ",
        "", "",
        "Compute Leadfield Matrix",
        "-i leadfieldmatrix_oncortex -h inHeadGridFilename -g inCortexGridFileName -s inSensorConfigurationFileName -leadfieldfile outLeadFieldMatrixFilename -p inParameterFileName -fwd inForwardType ",
        "",
        "-i leadfieldmatrix_onbrainsurface -h inHeadGridFilename -g inBrainSurfaceGridFileName -s inSensorConfigurationFileName -leadfieldfile outLeadFieldMatrixFilename -p inParameterFileName -fwd inForwardType ",
        "",
        "-i leadfieldmatrix_inbrainvolume -h inHeadGridFilename -g inBrainVolumeGridFileName -s inSensorConfigurationFileName -leadfieldfile outLeadFieldMatrixFilename -p inParameterFileName -fwd inForwardType ",
        "",
        "-i leadfieldmatrix_hlib -h inHeadGridFilename -g inSourceSpaceGridFileName -t inTransferMatrixFileName -s inSensorConfigurationFileName -leadfieldfile outLeadFieldMatrixFilename -p inParameterFileName -fwd inForwardType ",
        "", "",
        "Linear Estimation with precomputed Leadfield Matrix ",
        "-i linear_estimation_oncortex_with_leadfield -r inReferenceDataFileName -g inCortexGridFileName -s inSensorConfigurationFileName -leadfieldfile  inLeadFieldFileName -p inParameterFileName -o outResultFilename -fwd  inForwardType -norm inInverseType -inv inInverterType",
        "",
        "-i linear_estimation_onbrainsurface_with_leadfield -r inReferenceDataFileName -g inBrainSurfaceGridFileName -s inSensorConfigurationFileName -leadfieldfile inLeadFieldFileName -p inParameterFileName -o outResultFilename -fwd  inForwardType -norm inInverseType -inv inInverterType",
        "",
        "-i linear_estimation_inbrainvolume_with_leadfield -r inReferenceDataFileName -g inBrainVolumeGridFileName -s inSensorConfigurationFileName -leadfieldfile inLeadFieldFileName -p inParameterFileName -o outResultFilename -fwd  inForwardType -norm inInverseType -inv inInverterType",
        "", "",
        "STR with precomputed Leadfield Matrix ",
        "-i STR_oncortex_with_leadfield -r inReferenceDataFileName -g inCortexGridFileName -leadfieldfile  inLeadFieldFileName -p inParameterFileName -o outResultFilename -fwd  inForwardType  ",
        "",
        "-i STR_onbrainsurface_with_leadfield -r inReferenceDataFileName -g inBrainSurfaceGridFileName -leadfieldfile inLeadFieldFileName -p inParameterFileName -o outResultFilename -fwd  inForwardType  ",
        "",
        "-i STR_inbrainvolume_with_leadfield -r inReferenceDataFileName -g inBrainVolumeGridFileName -leadfieldfile inLeadFieldFileName -p inParameterFileName -o outResultFilename -fwd  inForwardType  ",
        "", "",
        "Goalfunction Scan ",
        "-i goalfunctionscan_oncortex -r inReferenceDataFileName -g inCortexGridFileName -h inHeadGridFileName -s inSensorConfigurationFileName -p inParameterFileName -o outResultFilename -fwd  inForwardType  ",
        "",
        "-i goalfunctionscan_onbrainsurface -r inReferenceDataFileName -g inCortexGridFileName -h inHeadGridFileName -s inSensorConfigurationFileName -p inParameterFileName -o outResultFilename -fwd  inForwardType  ",
        "",
        "-i goalfunctionscan_inbrainvolume -r inReferenceDataFileName -g inCortexGridFileName -h inHeadGridFileName -s inSensorConfigurationFileName -p inParameterFileName -o outResultFilename -fwd  inForwardType  ",
        "", "", "",
        "MUSIC ",
        "-i MUSIC_oncortex -r inReferenceDataFileName -g inCortexGridFileName -h inHeadGridFileName -s inSensorConfigurationFileName -p inParameterFileName -o outResultFilename -fwd  inForwardType  ",
        "",
        "-i MUSIC_onbrainsurface -r inReferenceDataFileName -g inCortexGridFileName -h inHeadGridFileName -s inSensorConfigurationFileName -p inParameterFileName -o outResultFilename -fwd  inForwardType  ",
        "",
        "-i MUSIC_inbrainvolume -r inReferenceDataFileName -g inCortexGridFileName -h inHeadGridFileName -s inSensorConfigurationFileName -p inParameterFileName -o outResultFilename -fwd  inForwardType  ",
        "", "", "",
        "Dipole Fit ",
        "-i movingdipolefit -r inReferenceDataFileName -h inHeadGridFileName -s inSensorConfigurationFileName -p inParameterFileName -o outResultFilename -sens inSensortype -ndip nDipoles -fwd inForwardType -opt inOptimizerType -crit inCriteriaType -inv inInverterType -vol inSearchVolumeType -guess inIntialGuessType",
        "",
        "-i rotatingdipolefit -r inReferenceDataFileName -h inHeadGridFileName -s inSensorConfigurationFileName -p inParameterFileName -o outResultFilename -sens inSensortype -ndip nDipoles -fwd inForwardType -opt inOptimizerType -crit inCriteriaType -inv inInverterType -vol inSearchVolumeType -guess inIntialGuessType",
        "",
        "-i fixeddipolefit -r inReferenceDataFileName -h inHeadGridFileName -s inSensorConfigurationFileName -p inParameterFileName -o outResultFilename -sens inSensortype -ndip nDipoles -fwd inForwardType -opt inOptimizerType -crit inCriteriaType -inv inInverterType -vol inSearchVolumeType -guess inIntialGuessType",
        "", "", "",
        "Compute BEM electrical system matrix",
        "-i BEMsystemmatrix -h inHeadGridFileName -p inParameterFileName",
        "", "", "",
        "Compute BEM magnetic system matrix",
        "-i BEMmagsystemmatrix -h inHeadGridFileName -s inSensorConfigurationFileName -o outResultFilename",
        "", "", "",
        "Compute FE transfer matrix",
        "-i FEtransfermatrix -h inHeadGridFileName -s inSensorConfigurationFileName -p inParameterFileName -o outResultFilename -sens inSensortype",
        "", "", "",
        "Source Simulation",
        "-i sourcesimulation -h inHeadGridFileName -s inSensorConfigurationFileName -p inParameterFileName -dip inSourcesFileName -o outResultFilename -fwd inForwardType -sens inSensortype",
        "", "", "",
        "Beamformer",
        "-i beamformer_inbrainvolume -o outResultFilename -p inParameterFileName -r inReferenceDataFileName -g inSearchSpaceGridFileName -fwd inForwardType  -s inSensorConfigurationFileName -h inHeadGridFileName ",
        "",
        "-i beamformer_inbrainvolume_with_leadfieldmatrix -o outResultFilename -p inParameterFileName -r inReferenceDataFileName -g inSearchSpaceGridFileName -fwd inForwardType  -leadfieldfile inLeadFieldFileName ",
        "",
        "SAM",
        "-i sam -o outResultFilename -p inParameterFileName -r inReferenceDataFileName -g inSearchSpaceGridFileName -fwd inForwardType  -s inSensorConfigurationFileName -h inHeadGridFileName ",
        "",
        "-i sam_with_leadfieldmatrix -o outResultFilename -p inParameterFileName -r inReferenceDataFileName -g inSearchSpaceGridFileName -fwd inForwardType  -s inSensorConfigurationFileName -leadfieldfile inLeadFieldFileName ",
        "",
        "Calculation of Data Covariance Matrix",
        "-i datacov -p inParameterFileName [-sens EEG | MEG ] [-s inSensorConfigurationFileName] -r inReferenceDataFileName -o outResultFilename ",
        "\t(inSensorConfigurationFileName only needed if sensor type is EEG (the default))",
    };
    // Prints the table unframed, because many of the command lines are far longer than the 58 or
    // 62 characters that fit in the banner's boxes.
    for (const char* text : lines) line(text);
}
