/*
 * Converts the older header layout into the RawHeader layout. An OldHeader in foreign byte order
 * has to pass through swap_old_header first, because convert_old_header reads native integers. The
 * conversion copies fields by table, then overwrites those that need a fixed or derived value.
 */
#include "plugins/tormiskave/old_header.h"

#include <algorithm>
#include <cstdlib>

namespace tormiskave {

void swap_old_header(OldHeader& h) {
    // This block includes the channel count, so it has to be swapped before the count is read: a
    // stored 1 would otherwise read as 16777216. The clamp then limits the loop to existing
    // records.
    h.swapWords(old::kChannels, 281);
    const std::int32_t n = std::clamp<std::int32_t>(h.i32(old::kChannels), 0, old::kMaxChannels);
    for (std::int32_t i = 0; i < n; ++i) swapChannelRecordWords(h, h.channel(static_cast<std::size_t>(i)));
    h.swapWords(85484, 21031);
    h.swapWords(169800, 100);
}

// Looks at the last five characters only: "12-Mar-1999" leaves "-1999", and starting at the first
// digit keeps the dash from being read as a minus sign. No digit gives 0.
int yearOfDate(const std::string& date) {
    const std::string tail = date.size() > 5 ? date.substr(date.size() - 5) : date;
    const std::size_t digit = tail.find_first_of("0123456789");
    return digit == std::string::npos ? 0 : std::atoi(tail.c_str() + digit);
}

namespace {

// Offsets in bytes, from in the older header and to in the new record. One source may feed two
// targets, as 1508 does for kCalibration and kLayout.
struct Move {
    std::size_t from, to, width;
};

// Fields moved unchanged from the older layout into the new one.
constexpr Move kMoves[] = {
    {0, raw::kTag, 10},          {10, raw::kFirstName, 32},  {42, raw::kLastName, 32},
    {74, raw::kThirdText, 32},   {106, raw::kLongText, 256}, {362, raw::kTime, 12},
    {374, raw::kDate, 16},       {392, raw::kChannels, 28},  {428, raw::kSampleRate, 12},
    {448, raw::kTotalPackets, 4}, {448, 760, 4},             {456, 82784, 1024},
    {1480, raw::kTotalRefPackets, 4}, {1484, 756, 4},        {1484, raw::kTextLength, 4},
    {1492, raw::kHeaderWord, 4}, {1508, raw::kCalibration, 4}, {1508, raw::kLayout, 4},
    {1512, raw::kInstrument, 4}, {85484, raw::kPatient, 80}, {85564, 295444, 256},
    {85820, 295700, 1536},       {87356, 297236, 4},         {87364, 297240, 32},
    {87396, 297276, 20},         {87672, 297660, 12},        {87684, raw::kTableCount, 4},
    {87684, raw::kTableCount2, 4}, {169800, 297672, 128},    {169928, 297800, 16},
};

}  // namespace

RawHeader convert_old_header(const OldHeader& h) {
    RawHeader r;
    for (const Move& m : kMoves) r.copyFrom(m.to, h, m.from, m.width);
    // Copies all channel records as one block, which relies on both layouts storing them with the
    // same size and spacing.
    r.copyFrom(r.channel(0), h, h.channel(0), old::kMaxChannels * chan::kSize);
    // The older header keeps the text fields without room for their NUL.
    r.setText(raw::kTag, raw::kTagWidth, h.text(0, 10));
    r.setText(raw::kVersion, raw::kVersionWidth, "2.0");
    r.setI32(raw::kDigital, 0);
    r.setI32(raw::kFlag, 0);
    r.setI32(raw::kSegments, 1);
    r.setI32(raw::kDataOffset, static_cast<std::int32_t>(old::kSize));
    r.setI32(raw::kRounding, 1);
    r.setI32(297296, 0);

    const std::int32_t mode = h.i32(1508);
    r.setI32(raw::kDataType, mode == 1 ? 6 : mode == 0 ? 2 : 0);

    // Clamping keeps a negative count from becoming a huge copy size and replaces the unchecked
    // counts moved above. Three entries copy 60 bytes.
    const std::int32_t entries = std::clamp<std::int32_t>(h.i32(87684), 0, raw::kTableMax);
    r.setI32(raw::kTableCount, entries);
    r.setI32(raw::kTableCount2, entries);
    r.copyFrom(raw::kTable, h, 87688, 20 * static_cast<std::size_t>(entries));

    int year = yearOfDate(r.text(raw::kDate, raw::kDateWidth));
    // A missing or implausible year counts as 2003, which selects 41 below.
    if (year < 1000) year = 2003;
    std::int32_t a = 0, b = 0;
    const std::int32_t generation = h.i32(1488);
    // Chooses the two format codes from the generation; an unlisted one leaves both 0. Generation
    // 1 with 20 in kMagnetic and a date ending in 1999 gives a = 2 and b = 11.
    if (generation == 0 || generation == 1) {
        if (r.i32(raw::kMagnetic) < 30) {
            a = year >= 2003 ? 41 : 2;
        } else {
            // From 30 upwards the first channel's label decides instead of the year, so the
            // channel records must already be copied. Any other label leaves a at 0.
            const std::string label = r.text(r.channel(0) + chan::kLabel, chan::kLabelWidth);
            if (label.compare(0, 7, "MAG_REF") == 0) a = 3;
            else if (label == "MAG_000") a = 31;
        }
        b = generation == 0 ? 10 : 11;
    } else if (generation == 2 || generation == 3) {
        a = b = generation;
    } else if (generation == 4) {
        a = b = 31;
    }
    r.setI32(raw::kFormatA, a);
    r.setI32(raw::kFormatB, b);
    return r;
}

}  // namespace tormiskave
