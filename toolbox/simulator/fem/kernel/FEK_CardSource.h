// Cards read one by one from an open unit, with the numeric fields of a card read as the
// Fortran formats of the Morvak files do; a malformed field or an unexpected end of the
// file is a read error that names the file and the card.
#ifndef FEM_KERNEL_FEK_CARDSOURCE_H
#define FEM_KERNEL_FEK_CARDSOURCE_H

#include "toolbox/simulator/fem/kernel/FEK_Text.h"

#include <cstdint>
#include <string>

namespace fek {

class CardSource {
public:
    CardSource(int32_t unit, std::string fileName) : unit_(unit), fileName_(std::move(fileName)) {}

    /// The next card; false at the end of the file.
    bool next(Card& card);
    /// The next card; the end of the file is a read error.
    void nextOrFail(Card& card);

    /// BN integer field Iw starting at column first.
    int32_t integer(const Card& card, int first, int width) const;
    /// BN real field (Fw.0, Gw.0, Ew.d with impliedDecimals = d) starting at column first.
    double real(const Card& card, int first, int width, int impliedDecimals = 0) const;

    const std::string& fileName() const { return fileName_; }

private:
    [[noreturn]] void fail(const std::string& what) const;

    int32_t unit_;
    std::string fileName_;
    long cardNumber_ = 0;
};

}  // namespace fek

#endif
