// Standard output written by a piece of test code, taken from the log and returned; the
// capture is released also when the code throws.
#ifndef TESTSUPPORT_CAPTUREDSTDOUT_H
#define TESTSUPPORT_CAPTUREDSTDOUT_H

#include <gtest/gtest.h>

#include <string>

template <class Body>
std::string capturedStdout(Body&& body)
{
    testing::internal::CaptureStdout();
    try {
        body();
    } catch (...) {
        testing::internal::GetCapturedStdout();
        throw;
    }
    return testing::internal::GetCapturedStdout();
}

#endif
