// Defaults of the settings that no parameter-file key sets (the keyed ones are in the
// key table), and deep copies.
#include "application/uif/settings/FileFormatSettings_c.h"
#include "application/uif/settings/InverseParameters_c.h"
#include "application/uif/settings/ReferenceDataSettings_c.h"

#include <gtest/gtest.h>

// Every field is read from a freshly constructed object, so a constructor that leaves one out can
// show up here as a stray value.
TEST(SettingsDefaults, FieldsNoKeySetsHaveDefinedValues)
{
    const InverseParameters_c p;
    // The flags are listed by hand: a settings block added to InverseParameters_c is checked only
    // once its flag is added here too. A failure in the loop below does not name the block.
    const bool flags[] = {p.m_SpheresSettings.m_bUpdatedSettings,        p.m_BEMSettings.m_bUpdatedSettings,
                          p.m_OptimizerSettings.m_bUpdatedSettings,      p.m_InitialGuessSettings.m_bUpdatedSettings,
                          p.m_TSVDSettings.m_bUpdatedSettings,           p.m_TikhonovSettings.m_bUpdatedSettings,
                          p.m_STRSettings.m_bUpdatedSettings,            p.m_MUSICSettings.m_bUpdatedSettings,
                          p.m_SearchVolumeSettings.m_bUpdatedSettings,   p.m_VorlixGridSettings.m_bUpdatedSettings,
                          p.m_VorlixSimSettings.m_bUpdatedSettings,      p.m_VorlixInversGeneralSettings.m_bUpdatedSettings,
                          p.m_VorlixAnnealingSettings.m_bUpdatedSettings, p.m_VorlixRegularizationSettings.m_bUpdatedSettings,
                          p.m_VorlixTSVDSettings.m_bUpdatedSettings,     p.m_VorlixCondEstimateSettings.m_bUpdatedSettings};
    for (bool flag : flags) EXPECT_FALSE(flag);

    EXPECT_EQ(p.m_InitialGuessSettings.dirx.length(), 0u);
    EXPECT_EQ(p.m_InitialGuessSettings.diry.length(), 0u);
    EXPECT_EQ(p.m_InitialGuessSettings.dirz.length(), 0u);
    EXPECT_EQ(p.m_VorlixGridSettings.m_NumMaterials, 7);
    const VorlixSim_c& sim = p.m_VorlixSimSettings;
    for (int i = 0; i < 20; ++i) EXPECT_EQ(sim.m_PILUTSParametersInteger[i], 0);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(sim.m_PILUTSParametersDouble[i], 0.0);
    EXPECT_EQ(sim.m_CTFCoeffMatrix.height(), 0u);
    EXPECT_EQ(sim.m_NumberMEGReferences, 0);
    EXPECT_FALSE(sim.m_CTFBalancing);

    const ReferenceDataSettings_c r;
    EXPECT_EQ(r.m_starttime, 0.0);
    EXPECT_EQ(r.m_sampletime, 1.0);
    EXPECT_EQ(r.m_stoptime, 0.0);
    EXPECT_FALSE(r.m_bUpdatedSettings);
    EXPECT_FALSE(r.MEG_data);

    const FileFormatSettings_c f;
    EXPECT_FALSE(f.m_bUpdatedSettings);
}

TEST(SettingsDefaults, CopiesAreDeep)
{
    InverseParameters_c original;
    original.m_VorlixSimSettings.m_CTFCoeffMatrix.allocate(2, 2);
    original.m_dataCovParams.good_channels.set_next_channelName("Fp1");
    // The copy is taken after the matrix and the channel list have contents, so that a shallow
    // copy would have something to share with the original.
    InverseParameters_c copy(original);
    // The writes from here on go to the copy, and the checks then read the original: a shared
    // buffer would show 1.0 instead of 0.094983, or 5 instead of 1000.
    copy.m_SpheresSettings.m_Radii[0] = 1.0;
    copy.m_VorlixGridSettings.m_Labels[0] = 5;
    copy.m_VorlixGridSettings.m_MORVAKPermFilename = "other";
    copy.m_VorlixSimSettings.m_CTFCoeffMatrix[1][1] = 3.0;
    copy.m_dataCovParams.good_channels.set_next_channelName("Cz");
    EXPECT_EQ(original.m_SpheresSettings.m_Radii[0], 0.094983);
    EXPECT_EQ(original.m_VorlixGridSettings.m_Labels[0], 1000);
    EXPECT_EQ(original.m_VorlixGridSettings.m_MORVAKPermFilename, "vo_perm.knw");
    // This also relies on allocate leaving the elements at zero, since the test never writes this
    // one in the original.
    EXPECT_EQ(original.m_VorlixSimSettings.m_CTFCoeffMatrix[1][1], 0.0);
    // A shared list would count 2 here, after "Cz" went into the copy.
    EXPECT_EQ(original.m_dataCovParams.good_channels.numberOfChannels(), 1);

    ReferenceDataSettings_c r;
    // Two elements of value 7: the length comes first, as the check for 7 in element 0 shows.
    r.badchannels = CON_Vector_t<int>(2, 7);
    ReferenceDataSettings_c rc(r);
    rc.badchannels[0] = 1;
    EXPECT_EQ(r.badchannels[0], 7);
}
