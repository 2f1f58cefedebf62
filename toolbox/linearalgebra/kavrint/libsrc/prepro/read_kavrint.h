// Reader and checker of the control file kavrint.inp: 25 pairs of a label and a value,
// read in a fixed order into the library's control values, then range-checked.
#ifndef KAVRINT_PREPRO_READ_KAVRINT_H
#define KAVRINT_PREPRO_READ_KAVRINT_H

#include "toolbox/linearalgebra/kavrint/libsrc/prepro/amg_state.h"

#include <istream>

namespace RS_AMG {

class ReadKavrint {
public:
    virtual ~ReadKavrint() = default;

    /// Reads kavrint.inp from the file folder. A missing file is reported on standard
    /// output and every value stays as it is.
    void ReadFlags();
    /// Reads the 25 pairs from in. A value that cannot be read (malformed or missing) is
    /// reported with its pair number, label and line on standard output and in the error
    /// log; it and every later value keep their current values.
    void ReadFlags(std::istream& in);

    /// Replaces every out-of-range value by its fallback, two lines in the error log each;
    /// false only for an impossible matrix type.
    Boolean CheckFlags();
};

}  // namespace RS_AMG

#endif
