/*
 * Reads records from a unit as cards and parses fixed-column numbers from them, counting cards so
 * that a failure can be located. A card is filled by next or nextOrFail, then integer and real
 * take fields from it. Their errors name the last card read, so the fields of a card need parsing
 * before the next one is fetched.
 */
#include "toolbox/simulator/fem/kernel/FEK_CardSource.h"

#include "toolbox/simulator/fem/kernel/FEK_KernelStop.h"
#include "toolbox/simulator/fem/kernel/FEK_Units.h"

namespace fek {

bool CardSource::next(Card& card)
{
    std::string record;
    if (!readRecord(unit_, record)) return false;
    // Counted after a successful read, so an end-of-file error names the last card that was there.
    ++cardNumber_;
    card = Card(record);
    return true;
}

void CardSource::nextOrFail(Card& card)
{
    if (!next(card)) fail("end of file after card " + std::to_string(cardNumber_));
}

int32_t CardSource::integer(const Card& card, int first, int width) const
{
    int32_t value = 0;
    if (!parseIntegerField(card.field(first, width), value))
        fail("card " + std::to_string(cardNumber_) + ": bad integer in columns " + std::to_string(first) + "-" + std::to_string(first + width - 1) +
             ": '" + std::string(card.field(first, width)) + "'");
    return value;
}

double CardSource::real(const Card& card, int first, int width, int impliedDecimals) const
{
    double value = 0.0;
    if (!parseRealField(card.field(first, width), impliedDecimals, value))
        fail("card " + std::to_string(cardNumber_) + ": bad real number in columns " + std::to_string(first) + "-" + std::to_string(first + width - 1) +
             ": '" + std::string(card.field(first, width)) + "'");
    return value;
}

void CardSource::fail(const std::string& what) const
{
    const std::string where = fileName_.empty() ? "unit " + std::to_string(unit_) : "file '" + fileName_ + "'";
    readError("Read error in " + where + ", " + what);
}

}  // namespace fek
