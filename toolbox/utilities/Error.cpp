#include "toolbox/utilities/Error.h"

unsigned Error::normalise(unsigned c)
{
    // One unsigned comparison: 0 wraps to the largest value and fails like 22 and above.
    return (c - 1u) < 21u ? c : static_cast<unsigned>(wq_error_unknown);
}

Error::Error(const std::string& where, const std::string& what, unsigned c)
    : code(normalise(c)), message(what), location(where)
{
}

Error::Error(const char* where, const char* what, unsigned c)
    : code(normalise(c)), message(what ? what : ""), location(where ? where : "")
{
}
