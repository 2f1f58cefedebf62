/*
 * Exercises an EEG electrode set through its public interface: adding, removing, relabelling and
 * moving electrodes, copying the set, and loading positions from a data handler. Most tests start
 * from three electrodes at the unit vectors, change the set, and read labels, positions and count
 * back. The handler stub delivers a position matrix with one flag per row, so expected positions
 * follow from its formula. The last test looks at a single electrode record on its own.
 */
#include "toolbox/framework/anEEGSensorConfiguration_c.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

CON_Vector_t<double> vec(std::vector<double> v)
{
    CON_Vector_t<double> out(static_cast<int>(v.size()), 0.0);
    for (size_t i = 0; i < v.size(); ++i) out[static_cast<int>(i)] = v[i];
    return out;
}

// Copies length() entries from the raw data pointer, so that EXPECT_EQ can compare whole positions
// and a difference in length also counts as a mismatch.
std::vector<double> values(const CON_Vector_t<double>& v)
{
    return std::vector<double>(v.getdata(), v.getdata() + v.length());
}

anEEGSensorConfiguration_c abc()
{
    anEEGSensorConfiguration_c set;
    set.addEEGElectrode("A", vec({1, 0, 0}));
    set.addEEGElectrode("B", vec({0, 1, 0}));
    set.addEEGElectrode("C", vec({0, 0, 1}));
    return set;
}

// Row r, column c holds 10r + c + 0.5, so a value tells where it came from: row 2 starts 20.5,
// 21.5, 22.5. There are four columns although a position has three entries, and row 1 is flagged
// as not EEG, so a reader must drop both the last column and the middle row.
class FlaggedHandler : public DV_SIG_AbstractDatahandler_c {
public:
    void getChannelPositions(CON_Matrix_t<float>& positions, CON_Matrix_t<float>& orientations,
                             CON_Vector_t<bool>& isEEG) override
    {
        positions.allocate(3, 4);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) positions[r][c] = 10.0f * r + c + 0.5f;
        orientations.allocate(3, 3);
        isEEG = CON_Vector_t<bool>(3, true);
        isEEG[1] = false;
    }
};

} // namespace

TEST(EEGSensors, NewSetHasTheDefaults)
{
    anEEGSensorConfiguration_c set;
    EXPECT_EQ(set.getNumberEEGElectrodes(), 0);
    EXPECT_EQ(set.m_NumberEEGElectrodes, 0);
    // The subject starts as a single space while the reference label starts empty, so a test for
    // emptiness gives different answers for the two.
    EXPECT_EQ(set.getSubject(), " ");
    EXPECT_EQ(set.getStudy_Date_Time(), "00.00.0000");
    EXPECT_EQ(set.getEEGReferenceLabel(), "");
    EXPECT_EQ(set.getSensorType(), sensortype_unknown);
    EXPECT_EQ(set.m_DataHandler, nullptr);
}

TEST(EEGSensors, AddAcceptsOnlyThreeEntryPositions)
{
    struct Case {
        std::vector<double> position;
        bool added;
    };
    const Case cases[] = {{{1, 2}, false}, {{1, 2, 3, 4}, false}, {{}, false}, {{1, 2, 3}, true}};
    for (const Case& c : cases) {
        // A fresh set for each case keeps the expected count at 3, or 4 after an accepted add,
        // whatever the earlier cases did.
        anEEGSensorConfiguration_c set = abc();
        EXPECT_EQ(set.addEEGElectrode("X", vec(c.position)), c.added);
        const int count = c.added ? 4 : 3;
        EXPECT_EQ(set.getNumberEEGElectrodes(), count);
        EXPECT_EQ(set.m_NumberEEGElectrodes, count);
        if (c.added) {
            EXPECT_EQ(set.getElectrodeLabel(count - 1), "X");
            EXPECT_EQ(values(set.getEEGElectrodePosition(count - 1)), c.position);
        }
    }
}

TEST(EEGSensors, RemoveKeepsLabelsAndPositionsTogether)
{
    anEEGSensorConfiguration_c set = abc();
    // Removing B moves C from index 2 to index 1. Label and position are both read at the new
    // index, which would expose a removal that shifted just one of them.
    ASSERT_TRUE(set.removeEEGElectrode(1));
    EXPECT_EQ(set.getNumberEEGElectrodes(), 2);
    EXPECT_EQ(set.m_NumberEEGElectrodes, 2);
    EXPECT_EQ(set.getElectrodeLabel(1), "C");
    EXPECT_EQ(values(set.getEEGElectrodePosition(1)), (std::vector<double>{0, 0, 1}));

    anEEGSensorConfiguration_c one;
    one.addEEGElectrode("A", vec({1, 2, 3}));
    EXPECT_TRUE(one.removeEEGElectrode(0));
    EXPECT_EQ(one.getNumberEEGElectrodes(), 0);
    EXPECT_EQ(one.m_NumberEEGElectrodes, 0);
}

TEST(EEGSensors, BadIndicesAnswerNeutrallyAndChangeNothing)
{
    // The set has indices 0 to 2, so this tries one below the range, the first one past it and one
    // far outside.
    for (int bad : {-1, 3, 100}) {
        anEEGSensorConfiguration_c set = abc();
        EXPECT_FALSE(set.removeEEGElectrode(bad));
        EXPECT_EQ(set.getElectrodeLabel(bad), "");
        // The answer is three zeros and not an empty vector, so a caller cannot tell a bad index
        // from an electrode at the origin by the position alone.
        EXPECT_EQ(values(set.getEEGElectrodePosition(bad)), (std::vector<double>{0, 0, 0}));
        EXPECT_FALSE(set.changeEEGElectrodePosition(bad, vec({7, 7, 7})));
        set.changeElectrodeLabel(bad, "Z");
        EXPECT_EQ(set.getNumberEEGElectrodes(), 3);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(set.getElectrodeLabel(i), std::string(1, char('A' + i)));
    }
}

TEST(EEGSensors, ChangePositionIgnoresWrongLengthsButAnswersTrue)
{
    anEEGSensorConfiguration_c set = abc();
    // The return value says that the index exists, not that the position was stored: two entries
    // give true and leave (1, 0, 0) in place. addEEGElectrode differs and answers false for a
    // wrong length.
    EXPECT_TRUE(set.changeEEGElectrodePosition(0, vec({5, 5})));
    EXPECT_EQ(values(set.getEEGElectrodePosition(0)), (std::vector<double>{1, 0, 0}));
    EXPECT_TRUE(set.changeEEGElectrodePosition(0, vec({5, 6, 7})));
    EXPECT_EQ(values(set.getEEGElectrodePosition(0)), (std::vector<double>{5, 6, 7}));
    set.changeElectrodeLabel(2, "Cz");
    EXPECT_EQ(set.getElectrodeLabel(2), "Cz");
}

TEST(EEGSensors, CopyIsIndependentAndSharesTheHandler)
{
    FlaggedHandler handler;
    anEEGSensorConfiguration_c set = abc();
    set.setDataHandler(handler);
    set.setEEGReferenceLabel("Ref");
    set.setSensorType(sensortype_EEGMEG);
    set.setSensorConfiguraton_Identification("Subject", "01.02.2003");

    anEEGSensorConfiguration_c copy(set);
    // The set keeps the handler's address, so the handler has to outlive both sets; here it is
    // declared before them and is destroyed last.
    EXPECT_EQ(copy.m_DataHandler, &handler);
    EXPECT_EQ(copy.getEEGReferenceLabel(), "Ref");
    EXPECT_EQ(copy.getSensorType(), sensortype_EEGMEG);
    EXPECT_EQ(copy.getSubject(), "Subject");
    EXPECT_EQ(copy.getStudy_Date_Time(), "01.02.2003");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(copy.getElectrodeLabel(i), set.getElectrodeLabel(i));
        EXPECT_EQ(values(copy.getEEGElectrodePosition(i)), values(set.getEEGElectrodePosition(i)));
    }
    copy.changeEEGElectrodePosition(0, vec({9, 9, 9}));
    // Writes through the electrode's own vector, bypassing the set's setter, to show that the
    // position storage itself is separate. It has to come before the removal, which shifts the
    // indices.
    copy.m_EEGElectrodes[1].getElectrodePosition()[0] = 42.0;
    copy.changeElectrodeLabel(2, "Q");
    copy.removeEEGElectrode(0);
    EXPECT_EQ(values(set.getEEGElectrodePosition(0)), (std::vector<double>{1, 0, 0}));
    EXPECT_EQ(values(set.getEEGElectrodePosition(1)), (std::vector<double>{0, 1, 0}));
    EXPECT_EQ(set.getElectrodeLabel(2), "C");
    EXPECT_EQ(set.getNumberEEGElectrodes(), 3);
}

TEST(EEGSensors, HandlerAppendsOnlyFlaggedRowsAfterExistingElectrodes)
{
    FlaggedHandler handler;
    anEEGSensorConfiguration_c built(handler);
    EXPECT_EQ(built.m_DataHandler, &handler);
    // Constructing with a handler loads at once: rows 0 and 2 are flagged, which gives two
    // electrodes, each labelled with a single space.
    ASSERT_EQ(built.getNumberEEGElectrodes(), 2);
    EXPECT_EQ(built.getElectrodeLabel(0), " ");
    EXPECT_EQ(built.getElectrodeLabel(1), " ");
    EXPECT_EQ(values(built.getEEGElectrodePosition(0)), (std::vector<double>{0.5, 1.5, 2.5}));
    EXPECT_EQ(values(built.getEEGElectrodePosition(1)), (std::vector<double>{20.5, 21.5, 22.5}));

    anEEGSensorConfiguration_c set = abc();
    set.setDataHandler(handler);
    // setDataHandler alone adds nothing; this call does the loading. Three existing electrodes
    // plus two flagged rows make five, and row 2 of the handler lands at index 4.
    EXPECT_TRUE(set.setPositionsbyDataHandler());
    ASSERT_EQ(set.getNumberEEGElectrodes(), 5);
    EXPECT_EQ(set.getElectrodeLabel(2), "C");
    EXPECT_EQ(values(set.getEEGElectrodePosition(4)), (std::vector<double>{20.5, 21.5, 22.5}));
}

TEST(EEGSensors, ElectrodeRecordKeepsItsPositionOnAWrongLength)
{
    EEG_Electrode_Description_c e;
    EXPECT_EQ(e.getElectrodeLabel(), "");
    EXPECT_EQ(e.getElectrodePosition().length(), 0u);
    e.setElectrodePosition(vec({1, 2, 3}));
    e.setElectrodePosition(vec({4, 5}));
    EXPECT_EQ(values(e.getElectrodePosition()), (std::vector<double>{1, 2, 3}));
}
