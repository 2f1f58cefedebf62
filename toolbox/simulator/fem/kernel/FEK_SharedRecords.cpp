/*
 * Defines the storage behind the kernel's shared records and gives them their start values. A
 * static object calls resetSharedRecords during static initialisation, and later calls put the
 * same values over whatever callers have written. The reset blanks the file name table and then
 * fills ten slots through setFileName, whose counterpart fileName takes the padding off again. The
 * records are plain globals without locking.
 */
#include "toolbox/simulator/fem/kernel/FEK_SharedRecords.h"

#include "toolbox/simulator/fem/kernel/FEK_Text.h"

#include <cstdlib>
#include <cstring>

extern "C" {
FekFile1 file1_;
FekGeo1 geo1_;
FekLog1 log1_;
FekInpu inpu_;
FekTol1 tol1_;
FekTol2 tol2_;
FekDip1 dip1_;
FekGeo2 geo2_;
FekGeo3 geo3_;
FekInf1 inf1_;
FekFla1 fla1_;
FekInv1 inv1_;
FekInv2 inv2_;
FekMeg1 meg1_;
FekCha1 cha1_;
FekQorvn qorvn_;
FekFoflb foflb_;
FekLeii leii_;
FekLeid leid_;
}

// A changed member or extra padding would shift the words that callers address by number, so the
// sizes are pinned at compile time.
static_assert(sizeof(FekFile1) == 50 * 80, "file1_ holds fifty 80-character names");
static_assert(sizeof(FekGeo1) == 16 * 4 && sizeof(FekLog1) == 52 * 4 && sizeof(FekInv1) == 15 * 4, "");
static_assert(sizeof(FekGeo2) == 19 * 8 && sizeof(FekInv2) == 9 * 8 && sizeof(FekMeg1) == 9 * 4, "");
static_assert(sizeof(FekQorvn) == 32 && sizeof(FekLeii) == 21 * 4 && sizeof(FekLeid) == 60 * 8, "");

namespace fek {

namespace {

// Runs once before main, so the records hold their start values from the beginning.
struct StartValues {
    StartValues() { resetSharedRecords(); }
} startValues;

}  // namespace

void resetSharedRecords()
{
    // Slots without a default, such as 8 to 10, keep these blanks and read back as empty names.
    std::memset(file1_.filnam, ' ', sizeof file1_.filnam);
    const char* defaults[][2] = {{"1", "vo_file.inp"}, {"2", "vo_main.geo"},  {"3", "vo_inpu.inp"},
                                 {"4", "vo_tole.inp"}, {"5", "vo_perm.knw"},  {"6", "vo_diri.kno"},
                                 {"7", "vo_obfl.geo"}, {"11", "vo_obfl.kno"}, {"12", "vo_mess.kno"},
                                 {"13", "vo_lf.bin"}};
    for (const auto& d : defaults) setFileName(std::atoi(d[0]), d[1]);

    geo1_ = FekGeo1{};
    geo1_.analyticSolution = 1;
    geo1_.conductivityValues = 1;
    log1_ = FekLog1{};
    inpu_ = FekInpu{0.0, 0.0, 1.0e-6};
    tol1_ = FekTol1{0, 1, 1, 0};
    tol2_ = FekTol2{1.0e-12, 1.0e-10, 0.0};
    dip1_ = FekDip1{};
    geo2_ = FekGeo2{};
    geo3_ = FekGeo3{};
    inf1_ = FekInf1{};
    fla1_ = FekFla1{};
    inv1_ = FekInv1{};
    inv2_ = FekInv2{};
    meg1_ = FekMeg1{};
    std::memcpy(cha1_.text, "xyz\0\0", 5);
    qorvn_ = FekQorvn{};
    storePadded(qorvn_.text, sizeof qorvn_.text, "$q");
    qorvn_.flag = 2;
    foflb_ = FekFoflb{};
    leii_ = FekLeii{};
    leid_ = FekLeid{};
}

bool setFileName(int slot, const std::string& name)
{
    if (slot < 1 || slot > fekFileSlots) return false;
    if (name.size() > static_cast<size_t>(fekFileNameLength)) return false;
    // Padding is blanks too, so a trailing blank could not be told from it on reading. A name of
    // exactly 80 characters still fits.
    if (!name.empty() && name.back() == ' ') return false;
    if (name.find('\0') != std::string::npos) return false;
    storePadded(file1_.filnam[slot - 1], fekFileNameLength, name);
    return true;
}

std::string fileName(int slot)
{
    if (slot < 1 || slot > fekFileSlots) return std::string();
    return meaningfulText(file1_.filnam[slot - 1], fekFileNameLength);
}

}  // namespace fek
