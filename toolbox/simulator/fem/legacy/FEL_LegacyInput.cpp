// Readers of the Morvak file list, input file and tolerance file: keyword lines of 80
// columns (value in columns 1..29, keyword anywhere in 30..80) fill the kernel's shared
// records and the legacy records; the values derived after each file and the checks of
// their combination follow the reading.
#include "toolbox/simulator/fem/legacy/FEL_LegacyInput.h"

#include "toolbox/simulator/fem/legacy/FEL_Legacy.h"
#include "toolbox/simulator/fem/legacy/FEL_LegacyRecords.h"
#include "toolbox/simulator/fem/kernel/FEK_KernelStop.h"
#include "toolbox/simulator/fem/kernel/FEK_Qorven.h"
#include "toolbox/simulator/fem/kernel/FEK_SharedRecords.h"
#include "toolbox/simulator/fem/kernel/FEK_Text.h"
#include "toolbox/simulator/fem/kernel/FEK_Units.h"

#include <cmath>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fel {

namespace {

// Columns are counted from 1, so the value fills columns 1..29 and the keyword search begins
// directly behind it. Both numbers belong to one layout: moving one without the other makes the
// areas overlap or leaves a column that nobody reads.
constexpr int valueColumns = 29;
constexpr int keywordColumn = 30;

// One line type of the file list. A line carrying either keyword puts its value into file slot
// number slot.
struct FileKeyword {
    int slot;
    const char* german;
    const char* english;  // nullptr: one keyword only
};

// readFileList walks this table from the top and stops at the first entry whose keyword occurs as
// a substring. A new keyword that contains the keyword of another entry must therefore stand
// before that entry. The lines are compared with their case as written, so the capital K in the
// last entry counts. Slot 1 has no entry because it names the list being read.
const FileKeyword fileKeywords[] = {
    {2, "geometriefile", "geometry file"},
    {3, "morvak-inputfile", "morvak input file"},
    {4, "toleranzfile", "morvak tolerance file"},
    {5, "leitfaehigkeiten", "conductivity"},
    {6, "randbedingungsfile", "boundary condition"},
    {7, "cortexgeometrie", "cortex geometry"},
    {18, "alpha-theta-u-file", "alfa teta u file"},
    {8, "quellinputfile", "source input file"},
    {9, "eeg-messwertfile", "eeg measurement"},
    {10, "referenzergebnis", "reference solution"},
    {11, "einflussknotenfile", "influence nodes"},
    {12, "auswerteknotenfile", "evaluation nodes"},
    {13, "einflussmatrixfile", "influence matrix"},
    {14, "eeg-rauschen", "eeg noise file"},
    {15, "inverses-ergebnis", "inverse result"},
    {16, "quelloutputfile", "source output file"},
    {17, "simulationsinputfile", "source simulation"},
    {19, "konvergenzoutputfile", "convergence output"},
    {22, "zeitinkremente-file", "time increments"},
    {23, "knoten-reihenfolge", "order of nodes"},
    {24, "curry-dipole-format", "curry dipole file"},
    {25, "speicherbelegung", "memory allocation"},
    {26, "annealing-info", "annealing info"},
    {27, "korrelationsknoten", "correlation nodes"},
    {28, "oberflaechen-ergebnis-ref", "ref surface results"},
    {29, "oberflaechen-ergebnis-inv", "inv surface results"},
    {30, "normierte-eigenvektoren", "normed eigenvectors"},
    {31, "information-eigenwerte", "eigenvalue information"},
    {32, "eigenvektoren-binaer", "binary eigenvectors"},
    {33, "singulaerwertzerlegung", "singular value decomposition"},
    {34, "svd-rechte-vektoren", "svd right side vectors"},
    {35, "meg-geometrie", "meg geometry"},
    {36, "meg-system", "meg system"},
    {37, "meg-kanaele", "meg channels"},
    {38, "meg-messwerte", "meg measurement"},
    {39, "meg-rauschen", "meg noise file"},
    {40, "meg-secondary-flux", "meg secondary flux"},
    {41, "meg-sys-transform", "meg sys transform"},
    {42, "oberflaechenfile", "file of surfaces"},
    {43, "piluts gleichungssystem", "piluts equation system"},
    {44, "kavrint inp-file", nullptr},
    {45, "anisotrope Kugelsimulation", "aniso-sphere simulation"},
};

// A setting of the input or tolerance file: where its value goes and how it is read.
struct Setting {
    // kind decides which pointer is used: Switch and Integer write through integer, Real writes
    // through real, and the other pointer stays null. The three helpers below keep kind and
    // pointer consistent.
    enum Kind { Switch, Integer, Real } kind;
    int32_t* integer;
    double* real;
    const char* german;
    const char* english;
};

// Stores the address of the switch itself, so applySettings changes the shared record directly and
// later checks through fek::log1 see the new value.
Setting logSwitch(int k, const char* german, const char* english)
{
    return {Setting::Switch, &fek::log1(k), nullptr, german, english};
}
Setting integerSetting(int32_t& target, const char* german, const char* english)
{
    return {Setting::Integer, &target, nullptr, german, english};
}
Setting realSetting(double& target, const char* german, const char* english)
{
    return {Setting::Real, nullptr, &target, german, english};
}

// Each entry ties a keyword pair to the record word it fills. applySettings lowers the whole line
// before comparing, so keywords here must be in lower case or they can never match. A setting
// whose keyword is absent from the file keeps the value it had before the reading.
std::vector<Setting> inputSettings()
{
    return {
        logSwitch(5, "dipolquellen", "dipole sources"),
        logSwitch(10, "dipol-analytisch", "analytical dipole"),
        logSwitch(19, "mittelwertkorrektur", "average correction"),
        logSwitch(1, "einflussmatrizen", "lead field matrix"),
        logSwitch(35, "singulaerwertzerlegung", "singular value decomposition"),
        logSwitch(23, "eigenwertbestimmung", "determine eigenvalue"),
        logSwitch(29, "eigenwert-lanzpack", "eigenvalue lanzpack"),
        logSwitch(30, "lanzpack-konsistent", "consistent lanzpack"),
        logSwitch(27, "eigenwert-io-im-memory", "eigenvalue in memory"),
        logSwitch(24, "eigenwertreduktion", "eigenvalue reduction"),
        logSwitch(25, "modale-loesung", "modal solution"),
        logSwitch(26, "modale-cg-startvektoren", "modal cg start vectors"),
        logSwitch(4, "quellsimulation", "source simulation"),
        logSwitch(2, "referenzloesung", "reference solution"),
        logSwitch(3, "inverse loesung", "inverse solution"),
        integerSetting(word<int32_t>(inv1_, 6), "art des einflussraums", "type of influence space"),
        integerSetting(word<int32_t>(anli_, 6), "art-der-least-squares", "least squares method"),
        logSwitch(28, "focussierte-loesung", "focused solution"),
        logSwitch(38, "focussiert-george", "focused george"),
        logSwitch(44, "cut-george-louis", "cut george louis"),
        logSwitch(36, "mit-tiefenwichtung", "use depth weigth"),
        logSwitch(37, "mit-covarianzmatrix", "use covariance matrix"),
        logSwitch(12, "einflussmatrix-check", "check influence matrix"),
        logSwitch(9, "konvergenztest", "convergence test"),
        logSwitch(51, "chi square loesung", "chi square solution"),
        logSwitch(50, "anisotrope leitfaehigkeit", "anisotropic conductivities"),
        logSwitch(7, "mit waermeuebergangszahl", "heat transfer coefficient"),
        logSwitch(11, "knotenbezogene lasten", "nodal loads"),
        logSwitch(13, "direkter-inverser-loeser", "direct inverse solver"),
        logSwitch(40, "invers-linear-cg-loeser", "linear cg inverse solver"),
        logSwitch(41, "entropie-regularisierung", "entropy regularization"),
        logSwitch(42, "l1-norm-regularisierung", "l1 norm regularization"),
        logSwitch(43, "l2-norm-regularisierung", "l2 norm regularization"),
        logSwitch(14, "normalen-constraint", "normal constraint"),
        logSwitch(15, "transiente-loesung", "transient solution"),
        logSwitch(16, "deviation scan", "deviation scan"),
        logSwitch(17, "simulated annealing", "simulated annealing"),
        logSwitch(20, "leitfaehigkeiten geordnet", "sorted conductivity"),
        logSwitch(21, "flaechennormalen-check", "check surface normals"),
        logSwitch(39, "magnetische-loesung", "meg solution"),
        logSwitch(45, "messdaten-verrauschen", "add noise to measurements"),
        logSwitch(46, "lambda-iteration", "lambda iteration"),
        logSwitch(52, "aniso simulation", nullptr),
    };
}

// The same rules as for inputSettings apply: lower case keywords and first match wins. The word
// type given to each target must agree with the helper, since integers are written as int32_t and
// reals as double.
std::vector<Setting> toleranceSettings()
{
    return {
        realSetting(word<double>(tol2_, 1), "toleranz in der loesung", "tolerance forward solution"),
        realSetting(word<double>(tol2_, 2), "toleranz inverse loesung", "tolerance inverse solution"),
        integerSetting(word<int32_t>(tol1_, 1), "gleichungsloeser", "solver method"),
        integerSetting(word<int32_t>(inv1_, 8), "anzahl der zeitinkremente", "time increments"),
        integerSetting(word<int32_t>(geo1_, 14), "analytische loesung", "analytical solution"),
        integerSetting(word<int32_t>(inv1_, 9), "startzeitpunkt", "begin at time point"),
        integerSetting(word<int32_t>(inv1_, 10), "endzeitpunkt", "end at time point"),
        integerSetting(word<int32_t>(tol1_, 2), "integrationsgrad", "degree of integration"),
        integerSetting(word<int32_t>(tol1_, 3), "glaettungsgrad", "method of smoothness"),
        integerSetting(word<int32_t>(tol1_, 4), "dipol-glaette", "dipole smoothness"),
        integerSetting(word<int32_t>(geo1_, 13), "dipol-ordnung", "dipole order"),
        realSetting(word<double>(dip1_, 4), "dipol-skalierung", "dipole scale"),
        realSetting(word<double>(inv2_, 4), "dipol-lambda", "dipole lambda"),
        realSetting(word<double>(dip1_, 1), "dipol-distanz", "dipole distance"),
        realSetting(word<double>(inv2_, 1), "lambda-invers", "lambda inverse"),
        realSetting(word<double>(inv2_, 2), "lambda-ende", "lambda end"),
        realSetting(word<double>(inv2_, 3), "lambda-inkrement", "lambda increment"),
        realSetting(word<double>(fuxx_, 5), "chi-square wert", "desired chi square value"),
        realSetting(word<double>(inpu_, 2), "epsilon-dirac", "epsilon dirac"),
        integerSetting(word<int32_t>(anli_, 2), "anzahl der dipole", "number of dipoles"),
        realSetting(word<double>(anld_, 1), "temperatur-start", "start temperature"),
        realSetting(word<double>(anld_, 3), "temperatur-faktor", "decreasing factor of temp"),
        integerSetting(word<int32_t>(anli_, 5), "maximale anzahl anneal", "maximum annealing steps"),
        integerSetting(word<int32_t>(laso_, 1), "eigenwertanzahl", "number of eigenvalues"),
        integerSetting(word<int32_t>(laso_, 2), "eigenwertstellen", "digits of eigenvalue"),
        integerSetting(word<int32_t>(laso_, 7), "eigenwert-maxop", "eigenvalue maxop"),
        integerSetting(word<int32_t>(laso_, 8), "eigenwert-maxj", "eigenvalue maxj"),
        integerSetting(word<int32_t>(laso_, 6), "eigenwert-block", "eigenvalue block"),
        integerSetting(word<int32_t>(laso_, 11), "modenanzahl", "number of modes"),
        realSetting(word<double>(dlan_, 6), "dynamic-shift", "dynamic shift"),
        realSetting(word<double>(dlan_, 7), "relative-accuracy", "relative accuracy"),
        integerSetting(word<int32_t>(laso_, 13), "eigenwert-store", "eigenvalue store"),
        integerSetting(word<int32_t>(lnzc_, 26), "lanzpack-inertia", "lanzpack inertia"),
        integerSetting(word<int32_t>(lnzc_, 27), "lanzpack-steps-per-shift", "lanzpack steps per shift"),
        integerSetting(word<int32_t>(nsvd_, 1), "svd-workarray", "svd workarray"),
        realSetting(word<double>(loui_, 1), "louis-r-parameter", "r parameter"),
        realSetting(word<double>(dip1_, 5), "dipole-threshold", "dipole threshold"),
    };
}

// The search starts at index 29, which is column 30, so a keyword appearing inside the value
// columns does not count. A line too short to reach column 30 gives no match, and a null keyword
// (an entry with one language only) never matches.
bool keywordIn(const fek::Card& card, const char* keyword)
{
    return keyword && card.text().find(keyword, keywordColumn - 1) != std::string::npos;
}

// The first of german, english that the card holds; nullptr when neither.
const char* matchedKeyword(const fek::Card& card, const char* german, const char* english)
{
    // Both callers use the result only as yes or no, so it makes no difference to them which
    // language was found.
    if (keywordIn(card, german)) return german;
    if (keywordIn(card, english)) return english;
    return nullptr;
}

using fek::say;
// A list-directed line: one blank before the text.
void sayListed(const std::string& text) { say(" " + text); }

// An empty name counts as missing without asking the system. The test is only for existence:
// whether the file can be opened shows later, in readCards.
bool fileExists(const std::string& path)
{
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

// Reads every card of the file named in slot; onMissing runs when there is no such file
// (nothing is read and nothing is created); a file that exists but cannot be opened ends
// the run through onOpenFailure.
void readCards(int slot, const std::function<void(const fek::Card&)>& onCard, const std::function<void()>& onMissing,
               const std::function<void()>& onOpenFailure)
{
    // The name is taken from the slot at the moment of the call, so whatever fills the slot has to
    // run first; for slots 3 and 4 that can be readFileList.
    const std::string path = fek::fileName(slot);
    if (!fileExists(path)) {
        onMissing();
        return;
    }
    const int32_t unit = fek::openInputUnit(path);
    // onOpenFailure must not return, because the code below would go on reading with unit 0. The
    // callbacks passed in this file all stop the run.
    if (unit == 0) onOpenFailure();
    fek::UnitCloser closer(unit);
    std::string record;
    while (fek::readRecord(unit, record)) onCard(fek::Card(record));
}

// Applies one line to the first setting whose keyword it holds. Lines without a known keyword are
// skipped silently, and when a keyword occurs on several lines the last one wins, as each line
// overwrites the target.
void applySettings(const fek::Card& card, const std::vector<Setting>& settings)
{
    const fek::Card lowered = card.lowered();
    const std::string_view value = lowered.field(1, valueColumns);
    for (const Setting& setting : settings) {
        if (!matchedKeyword(lowered, setting.german, setting.english)) continue;
        switch (setting.kind) {
        // An n anywhere in the value columns switches off: \"nein\" and \"no\" give 0, while
        // \"ja\", \"yes\" and a blank value give 1. The line is already in lower case, so \"NEIN\"
        // works too.
        case Setting::Switch: *setting.integer = value.find('n') == std::string_view::npos ? 1 : 0; break;
        case Setting::Integer: *setting.integer = integerValue(value); break;
        case Setting::Real: *setting.real = realValue(value); break;
        }
        // One line sets at most one target; later entries are not tried even if their keyword is
        // also on the line.
        return;
    }
}

// Makes the switches agree with each other and derives values from them. Conflicts that can be
// settled are changed with a warning, the others stop the run. The order matters, since later
// steps read switches that earlier steps have changed.
void checkInputCombination()
{
    using fek::log1;
    int32_t& influenceSpace = word<int32_t>(inv1_, 6);
    if (influenceSpace == 1 && log1(14) != 0) {
        log1(14) = 0;
        sayListed("WARNING: normal constraint is not possible  with a volume as influence space!");
    }
    // Must follow the correction above. With dimension 3, dipole sources on, normal constraint on
    // and influence space 1, the constraint has just been cleared, so the result is 3 directions;
    // before the correction it would have been 1.
    geo1_.sourceDirections = log1(5) != 0 && log1(14) == 0 ? geo1_.dimension : 1;
    // Copies the element count that geo1_ holds at this moment; a later change of elements does
    // not carry over.
    geo1_.conductivityElements = geo1_.elements;
    // The consistent variant has a meaning only together with switch 29, so it is dropped silently
    // when that one is off.
    if (log1(29) == 0) log1(30) = 0;
    if (log1(19) != 0 && (log1(3) != 0 || log1(1) != 0)) {
        log1(19) = 0;
        sayListed("WARNING: Correction to zero average potential will not be ");
        sayListed(" performed for inverse solutions or influence matrices!");
    }
    const int32_t method = word<int32_t>(anli_, 6);
    // This range check also protects the index below: only 0..3 may be added to 31.
    if (method < 0 || method > 3) {
        sayListed("choose lsqway appropriately");
        fek::plainStop();
    }
    // Turns the method number into a switch of its own: 0 sets switch 31 and 3 sets switch 34. The
    // TSVD check further down reads switch 34, so this line has to come before it.
    log1(31 + method) = 1;
    if (influenceSpace != 1 && influenceSpace != 2) {
        sayListed("invway not defined");
        fek::plainStop();
    }
    // The following conditions concern the inverse solution only; a run without it may leave these
    // switches in any combination.
    if (log1(3) != 0) {
        int chosen = 0;
        // Counts the inverse methods that are switched on. Switches 13 and 43 together give 2 and
        // none gives 0, and both cases stop the run. A new inverse method has to be added to this
        // list, or choosing it alone would be refused.
        for (int k : {13, 40, 41, 42, 43, 16, 17}) chosen += log1(k) != 0 ? 1 : 0;
        if (chosen != 1) {
            sayListed("exactly one inverse method has to be chosen!");
            fek::plainStop();
        }
        if (log1(34) != 0 && log1(37) == 0) {
            sayListed(" TSVD requires the use of the covariance matrix");
            fek::plainStop();
        }
        if (log1(38) != 0 && log1(28) != 0) {
            sayListed(" GEORGE and FOCUSS algorithm are not compatible!");
            fek::plainStop();
        }
        if (log1(46) != 0 && log1(9) != 0) {
            sayListed(" convergence test and lambda iteration are not compatible!");
            fek::plainStop();
        }
    }
    if (log1(50) != 0) {
        geo1_.conductivityValues = 6;
        // A dimension other than 3 is only reported here: the run goes on and conductivityValues
        // stays 6.
        if (geo1_.dimension != 3) {
            sayListed(" Anisotropic conductivity values require");
            sayListed(" a threedimensionale structure!");
        }
    }
}

// Repairs or refuses numeric settings after the tolerance file. Several steps read switches that
// the input file sets (3, 9, 15 and 16), so the input file has to be read before this runs,
// otherwise the checks judge older switch values.
void checkTolerances()
{
    using fek::log1;
    meg1_.barPoints = tol1_.integrationDegree;
    double& scale = word<double>(dip1_, 4);
    // A scale of practically zero would wipe out whatever is multiplied by it, so it is replaced
    // by 1. Comparing the absolute value lets negative scales such as -2 pass unchanged.
    if (std::fabs(scale) < 3e-8) {
        scale = 1.0;
        say("  scadip changed to " + fek::editG(scale, 12, 5) + " (!!!)");
    }
    int32_t& increments = word<int32_t>(inv1_, 8);
    int32_t& begin = word<int32_t>(inv1_, 9);
    int32_t& end = word<int32_t>(inv1_, 10);
    // The end may be at most one more than the number of increments: 10 increments and end 20 give
    // end 11. The sum is formed in 64 bits so that the largest int32_t does not overflow. Inside
    // the branch the plain sum fits, being smaller than end.
    if (int64_t(increments) + 1 < end) {
        end = increments + 1;
        say(" incend changed to " + fek::editI(end, 6));
    }
    // Counts both ends, so begin 3 and end 11 give 9 time points. It has to use the end already
    // limited above. Without the transient solution the count is 1 whatever begin and end say.
    word<int32_t>(inv1_, 7) = log1(15) != 0 ? end - begin + 1 : 1;
    if (log1(3) != 0 && log1(16) != 0 && word<int32_t>(anli_, 2) != 1) {
        say(" Warning: numdip changed to 1 for deviation scan");
        word<int32_t>(anli_, 2) = 1;
    }
    const double r = word<double>(loui_, 1);
    // Only a warning: the value stays as read.
    if (r <= 1.0) say(" Warning: rpostl should be larger than 1 " + fek::editF(r, 12, 5));
    const double increment = word<double>(inv2_, 3);
    // An unusable increment does not stop the run but turns the convergence test off, so code that
    // looks at switch 9 afterwards finds it cleared.
    if (log1(9) != 0 && (increment == 1.0 || increment <= 0.0)) {
        say(" Warning: lambda increment must be positive and not equal 1, no convergence test is performed");
        log1(9) = 0;
    }
    double& factor = word<double>(anld_, 3);
    // Values below 0.8, including zero and negative ones, are raised to 0.8; 0.9 is kept; 1 and
    // above stop the run.
    if (factor < 0.8) {
        factor = 0.8;
        say(" Warning: decreasing factor is set to: " + fek::editF(factor, 12, 5));
    } else if (factor >= 1.0) {
        say(" DECREASING FAKTOR MUST BE LESS THAN ONE");
        fek::plainStop();
    }
    // The eigenvalue number may be negative and only its size counts: -20 with 15 modes passes, 10
    // with 15 modes stops. It is widened to 64 bits because the absolute value of the smallest
    // int32_t does not fit into 32 bits.
    const int64_t values = word<int32_t>(laso_, 1);
    if (std::llabs(values) < word<int32_t>(laso_, 11)) {
        say("nmodes > abs(nval)");
        fek::plainStop();
    }
    // Unlike the mode check above, a solver number outside 1..4 is not fatal: 2 takes its place
    // and the change is reported.
    if (tol1_.solverMethod < 1 || tol1_.solverMethod > 4) {
        tol1_.solverMethod = 2;
        say(" isolvr changed to " + fek::editI(tol1_.solverMethod, 6));
    }
}

}  // namespace

// Fills the file slots from the list named in slot 1. It belongs before readInputFile and
// readToleranceFile when the list is to supply their names in slots 3 and 4. A missing list is
// only reported, and the slots keep their names.
void readFileList()
{
    readCards(
        1,
        [](const fek::Card& card) {
            for (const FileKeyword& entry : fileKeywords) {
                // The card is passed as read, not lowered, because the value is a file name whose
                // case can matter.
                if (!matchedKeyword(card, entry.german, entry.english)) continue;
                std::string value(card.field(1, valueColumns));
                const size_t first = value.find_first_not_of(' ');
                // Cuts the blanks on both sides but keeps those inside the name: two blanks,
                // \"head.geo\" and trailing blanks give first 2, last 9 and so 8 characters. An
                // all-blank value must be caught first, because substr would throw with npos as
                // its start.
                value = first == std::string::npos ? std::string() : value.substr(first, value.find_last_not_of(' ') - first + 1);
                // A name the slot cannot hold as it is (a zero byte) is refused; the slot keeps its name.
                fek::setFileName(entry.slot, value);
                return;
            }
        },
        [] { say("Attention! File: filnam( 1)= " + fek::fileName(1) + " is missing!"); },
        [] {
            say("fehler filnam(1) in reafil");
            fek::plainStop();
        });
}

// A missing input file passes without a message, and the combination check then runs on the
// switches as they stand.
void readInputFile()
{
    const std::vector<Setting> settings = inputSettings();
    readCards(
        3, [&](const fek::Card& card) { applySettings(card, settings); }, [] {},
        [] { fek::stopWithText("error reainp"); });
    // Runs after the whole file, since the lines may come in any order and a conflict can be
    // judged only when all of them are applied.
    checkInputCombination();
}

// Begin and end of the time range are the only settings reset first, so a file without these lines
// yields 0 for both instead of the range of an earlier reading. A missing file is accepted
// silently and the checks still run.
void readToleranceFile()
{
    word<int32_t>(inv1_, 9) = 0;
    word<int32_t>(inv1_, 10) = 0;
    const std::vector<Setting> settings = toleranceSettings();
    readCards(
        4, [&](const fek::Card& card) { applySettings(card, settings); }, [] {},
        [] { fek::stopWithText("error reatol"); });
    checkTolerances();
}

void printBanner()
{
    say("  Program MORVAK");
    say("");
    say("         VERSION: 1.8.4   -Oktober 1997-");
    say("");
    say("  Warning: This is an experimental code");
    say("           it may contain errors");
    say("");
    say("           PLEASE READ THE DOCUMENTATION ! ");
    say("");
}

}  // namespace fel

extern "C" {

// The readers can fail with fek::KernelFailure, so these C entry points start them through
// runKernelRoutine instead of calling them directly. The banner only prints and needs no such
// frame.
void reafil_() { fek::runKernelRoutine([] { fel::readFileList(); }); }
void reainp_() { fek::runKernelRoutine([] { fel::readInputFile(); }); }
void reatol_() { fek::runKernelRoutine([] { fel::readToleranceFile(); }); }
void version_() { fel::printBanner(); }
}
