// Channel lists and the channel-configuration wrapper: comparisons, index maps,
// restrictions, removals, row reordering, the list file and the misuse that ends the
// process.
#include "testsupport/ChannelTesting.h"
#include "toolbox/framework/FIL_ChannelListWrapper_c.h"
#include "testsupport/RunInChild.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

namespace {

std::string streamed(const FIL_ChannelList_c& list)
{
    std::ostringstream s;
    s << list;
    return s.str();
}

/// The report of a fatal misuse, as stored output and scripts know it.
std::string fatal(const char* function, const char* message)
{
    // The bell, the line break and the tab belong to the report: MisuseEndsTheProcess compares it
    // with the child's error output byte for byte.
    return std::string("\aFatal error in ") + function + ":\n\t" + message + "\n";
}

}  // namespace

TEST(ChannelList, CompareAndEqualNames)
{
    struct Case {
        Names a, b;
        int compare;
    };
    // compare() gives 2 for the same names in the same order, 1 for the same names in another
    // order and 0 otherwise; two empty lists count as identical.
    const Case cases[] = {{{"a", "b"}, {"b", "a"}, 1}, {{"a", "b"}, {"a", "b"}, 2}, {{"a", "b"}, {"a", "c"}, 0},
                          {{"a", "b"}, {"a"}, 0},      {{}, {}, 2}};
    for (const Case& c : cases) {
        const FIL_ChannelList_c a(c.a), b(c.b);
        EXPECT_EQ(a.compare(b), c.compare) << streamed(a) << " " << streamed(b);
        // equal_names() ignores the order and so accepts 1 and 2, while == accepts 2 alone.
        EXPECT_EQ(a.equal_names(b), c.compare != 0);
        EXPECT_EQ(a == b, c.compare == 2);
    }
}

TEST(ChannelList, ExternalIndexRestrictionAndRemoval)
{
    const FIL_ChannelList_c abc(Names{"a", "b", "c"});
    std::vector<int> extIndex;
    EXPECT_EQ(abc.calcExternalIndex(FIL_ChannelList_c(Names{"c", "x", "a"}), extIndex), 1);
    // Entry k is the position of abc's name k in the other list: a is at 2, b is absent and gives
    // -1, c is at 0.
    EXPECT_EQ(extIndex, (std::vector<int>{2, -1, 0}));

    FIL_ChannelList_c result;
    // Entries of -1 drop their channel. The other values only mark a channel as kept and do not
    // reorder: the result is a, c although the map places c before a.
    abc.restriction(std::vector<int>{2, -1, 0}, result);
    EXPECT_EQ(namesOf(result), (Names{"a", "c"}));
    EXPECT_EQ(result["c"], 1);

    struct Removal {
        Names list;
        Names removed;
        Names left;
    };
    // The rows cover a plain removal, a name that is not in the list, several names given in
    // another order, and a removal that leaves nothing. Unknown names are passed over and the rest
    // keep their order.
    const Removal removals[] = {{{"a", "b"}, {"a"}, {"b"}},
                                {{"a", "b"}, {"x"}, {"a", "b"}},
                                {{"a", "b", "c", "d"}, {"d", "b", "y"}, {"a", "c"}},
                                {{"a"}, {"a"}, {}}};
    for (const Removal& r : removals) {
        const FIL_ChannelList_c list(r.list);
        FIL_ChannelList_c byList;
        list.remove(FIL_ChannelList_c(r.removed), byList);
        EXPECT_EQ(namesOf(byList), r.left);
        EXPECT_TRUE(byList.check());
        // Rows with a single name also run through the overload that takes a string, which must
        // give the same result.
        if (r.removed.size() == 1) {
            FIL_ChannelList_c byName;
            list.remove(r.removed[0], byName);
            EXPECT_EQ(namesOf(byName), r.left);
        }
    }
    FIL_ChannelList_c ab(Names{"a", "b"});
    ab.remove("a");
    // Removal closes the gap, and the lookup by name has to follow: b moves from position 1 to 0.
    EXPECT_EQ(ab["b"], 0);
}

TEST(ChannelList, CopiesAreDeepAndPositionsFollowTheEntries)
{
    FIL_ChannelList_c original(Names{"Fp1", "Cz", "O1"});
    FIL_ChannelList_c copy(original);
    // Changing the original after the copy would show up in copy if the two shared their entries.
    original.remove("Cz");
    EXPECT_EQ(namesOf(copy), (Names{"Fp1", "Cz", "O1"}));
    EXPECT_EQ(copy["O1"], 2);
    copy = copy;
    EXPECT_EQ(copy.numberOfChannels(), 3);

    // Makes three empty positions, which add() then fills by index. check() stays false until
    // position 0 is filled too, and the valid entries meanwhile span 1 to 2.
    FIL_ChannelList_c filled(3);
    EXPECT_EQ(filled.number_of_valid_entries(), 0);
    filled.add("x", 2);
    filled.add("y", 1);
    EXPECT_FALSE(filled.check());
    EXPECT_EQ(filled.first_valid_entry(), 1);
    EXPECT_EQ(filled.last_valid_entry(), 2);
    filled.add("z", 0);
    EXPECT_TRUE(filled.check());
    filled.concat(FIL_ChannelList_c(Names{"w"}));
    EXPECT_EQ(namesOf(filled), (Names{"z", "y", "x", "w"}));
}

TEST(ChannelList, RowsReorderedByMaps)
{
    CON_Matrix_t<double> src(3, 2, 0.0);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 2; ++c) src[r][c] = 10 * r + c;
    CON_Matrix_t<double> dest;
    // Here the map is indexed by destination row: row 0 is taken from source row 2 and row 1 from
    // source row 0.
    FIL_ChannelList_c::reorder_with_oiMap(src, dest, {2, 0});
    ASSERT_EQ(dest.height(), 2u);
    EXPECT_EQ(dest[0][1], 21);
    EXPECT_EQ(dest[1][0], 0);
    FIL_ChannelList_c::reorder_with_oiMap(src, dest, {});
    EXPECT_EQ(dest.height(), 0u);

    // Here the map is indexed by source row: row 0 goes nowhere, row 1 goes to 0 and row 2 to 2.
    // Destination row 1 receives nothing and must read as zero.
    FIL_ChannelList_c::reorder_with_ioMap(src, dest, {-1, 0, 2});
    ASSERT_EQ(dest.height(), 3u);
    EXPECT_EQ(dest[0][0], 10);
    EXPECT_EQ(dest[1][1], 0);  // no source row goes there
    EXPECT_EQ(dest[2][1], 21);
}

TEST(ChannelList, FileRoundTripAndWhiteSpace)
{
    TempFolder folder;
    const FIL_ChannelList_c list(Names{"Fp1", "Cz"});
    ASSERT_TRUE(list.save(folder / "list.txt"));
    EXPECT_EQ(readBytes(folder / "list.txt"), "Fp1\nCz\n");
    FIL_ChannelList_c back;
    ASSERT_TRUE(back.load(folder / "list.txt"));
    EXPECT_EQ(back.compare(list), 2);

    // Spaces, tabs, CR LF ends and blank lines all separate names, and the last name needs no line
    // end.
    writeBytes(folder / "spaced.txt", "  a\tb\r\n\n c ");
    ASSERT_TRUE(back.load(folder / "spaced.txt"));
    EXPECT_EQ(namesOf(back), (Names{"a", "b", "c"}));
    // back still holds three names here, so this also shows that a load replaces the old content;
    // an empty file is a valid, empty list.
    writeBytes(folder / "empty.txt", "");
    ASSERT_TRUE(back.load(folder / "empty.txt"));
    EXPECT_TRUE(back.empty());
    ASSERT_TRUE(FIL_ChannelList_c().save(folder / "none.txt"));
    EXPECT_EQ(readBytes(folder / "none.txt"), "");

    // A failed load must leave the list as it was, so it gets a name that can be checked
    // afterwards.
    back.set_next_channelName("kept");
    EXPECT_FALSE(back.load(folder / "missing.txt"));
    EXPECT_EQ(namesOf(back), Names{"kept"});
    // save() does not create the folder; it reports the failure by its result instead of ending
    // the process.
    EXPECT_FALSE(list.save(folder / "no-such-folder/list.txt"));
}

TEST(ChannelList, StreamOutput)
{
    EXPECT_EQ(streamed(FIL_ChannelList_c()), "[]");
    EXPECT_EQ(streamed(FIL_ChannelList_c(Names{"Fp1", "Fp2"})), "[\"Fp1\" \"Fp2\"]");
}

// Each body runs in a child process because the misuse exits with status 1. The report must be the
// whole error output, so the function name and the message are both fixed by this table.
TEST(ChannelList, MisuseEndsTheProcess)
{
    TempFolder folder;
    // The repeat is met while the file is loaded, and the report names add(), as it does for a
    // list built from repeated names.
    writeBytes(folder / "repeated.txt", "a\nb\na\n");
    struct Case {
        const char* what;
        std::function<void()> body;
        std::string report;
    };
    const Case cases[] = {
        {"load with a repeated name",
         [&] { FIL_ChannelList_c().load(folder / "repeated.txt"); },
         fatal("FIL_ChannelList_c::add()", "Multiple channel name found.")},
        {"set with a repeated name", [] { FIL_ChannelList_c(Names{"x", "x"}); },
         fatal("FIL_ChannelList_c::add()", "Multiple channel name found.")},
        {"appended twice",
         [] {
             FIL_ChannelList_c l(Names{"x"});
             l.set_next_channelName("x");
         },
         fatal("FIL_ChannelList_c::set_next_channelName()", "Channel names must be unique.")},
        {"position out of range", [] { (void)FIL_ChannelList_c(Names{"x"})[1]; },
         fatal("FIL_ChannelList_c::operator[](int)", "Out of bounds.")},
        {"restriction into itself",
         [] {
             // The index vector itself is valid, so only the use of one list as source and result
             // can cause the report.
             FIL_ChannelList_c l(Names{"x"});
             l.restriction(std::vector<int>{0}, l);
         },
         fatal("FIL_ChannelList_c::restriction()", "Invalid argument result (identical to this).")},
        {"index vector of another length",
         [] {
             // One channel against two entries: the vector needs exactly one entry per channel.
             FIL_ChannelList_c l(Names{"x"}), r;
             l.restriction(std::vector<int>{0, 1}, r);
         },
         fatal("FIL_ChannelList_c::restriction()", "extIndex.size() == numberOfChannels() expected.")},
        {"remove a name into itself",
         [] {
             FIL_ChannelList_c l(Names{"x"});
             l.remove("x", l);
         },
         fatal("FIL_ChannelList_c::remove(const std::string &name, FIL_ChannelList_c &)",
               "Invalid argument result (identical to this).")},
        {"remove a list into itself",
         [] {
             // Nothing is to be removed here, yet the shared source and result are still refused.
             FIL_ChannelList_c l(Names{"x"});
             l.remove(FIL_ChannelList_c(), l);
         },
         fatal("FIL_ChannelList_c::remove(const FIL_ChannelList_c &, FIL_ChannelList_c &)",
               "Invalid argument result (identical to this).")},
        {"copy of a list with empty positions",
         [] {
             // Both positions of partial are unfilled, and assignment accepts complete lists only.
             FIL_ChannelList_c partial(2), copy;
             copy = partial;
         },
         fatal("FIL_ChannelList_c::operator=()", "Source list has empty positions.")},
        {"map entry that is not a source row",
         [] {
             // The source has rows 0 and 1, so 2 is the first index past the end.
             CON_Matrix_t<double> src(2, 2, 0.0), dest;
             FIL_ChannelList_c::reorder_with_oiMap(src, dest, {2});
         },
         fatal("FIL_ChannelList_c::reorder_with_oiMap()", "Out of bounds.")},
    };
    for (const Case& c : cases) {
        const ChildOutcome outcome = runInChild(c.body);
        EXPECT_TRUE(outcome.exited) << c.what;
        EXPECT_EQ(outcome.exitStatus, 1) << c.what;
        EXPECT_EQ(outcome.err, c.report) << c.what;
    }
}

TEST(ChannelListWrapper, ConfigurationsAndRestriction)
{
    anEEGSensorConfiguration_c set = electrodes({"Fp1", "Cz", "O1"});
    // The wrapper works on set itself: the restriction below is checked through labelsOf(set).
    FIL_ChannelListWrapper_c wrapper(set);
    EXPECT_TRUE(wrapper.isEEG());
    EXPECT_FALSE(wrapper.isEmpty());
    EXPECT_EQ(namesOf(FIL_ChannelList_c(wrapper)), (Names{"Fp1", "Cz", "O1"}));

    const FIL_ChannelList_c keep(Names{"O1", "Fp1"});
    // Under protection a restriction leaves the configuration untouched; the same call takes
    // effect once protection is lifted.
    wrapper.set_protection(true);
    wrapper.restriction(keep);
    EXPECT_EQ(labelsOf(set), (Names{"Fp1", "Cz", "O1"}));
    wrapper.set_protection(false);
    wrapper.restriction(keep);
    // The sensors keep their own order, Fp1 before O1, although keep names them the other way
    // round.
    EXPECT_EQ(labelsOf(set), (Names{"Fp1", "O1"}));

    FIL_ChannelList_c list(Names{"a", "b", "c"});
    FIL_ChannelListWrapper_c listWrapper(list, false);
    EXPECT_FALSE(listWrapper.isEEG());
    // z is not in the list and is passed over; a and c stay in list order.
    listWrapper.restriction(FIL_ChannelList_c(Names{"c", "a", "z"}));
    EXPECT_EQ(namesOf(list), (Names{"a", "c"}));

    FIL_ChannelListWrapper_c empty(false);
    EXPECT_TRUE(empty.isEmpty());
    // The old name shows that to_channelListT() clears its target even when the wrapper holds
    // nothing.
    FIL_ChannelList_c target(Names{"old"});
    empty.to_channelListT(target);
    EXPECT_TRUE(target.empty());
    // There is nothing to compare afterwards: the call only has to return without ending the
    // process.
    empty.restriction(keep);
}
