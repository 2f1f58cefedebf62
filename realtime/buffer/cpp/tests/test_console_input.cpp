// Key-at-a-time standard input, checked on a pseudo-terminal put in place of standard input.
#include "realtime/buffer/cpp/ConsoleInput.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace {

// What is written to the master side arrives as typed input on the slave side, which stands in for
// standard input.
TEST(ConsoleInput, KeysWithoutLineEndsAndSettingsRestored)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
    // process.
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    const int savedStdin = dup(STDIN_FILENO);
    ASSERT_EQ(dup2(slave, STDIN_FILENO), STDIN_FILENO);

    termios before{};
    tcgetattr(STDIN_FILENO, &before);
    // Without line mode at the start, the checks for its removal and return would prove nothing.
    ASSERT_TRUE(before.c_lflag & ICANON);
    {
        // The inner scope matters: the destructor has to run before the settings are read again.
        ConsoleInput console;
        termios during{};
        tcgetattr(STDIN_FILENO, &during);
        EXPECT_FALSE(during.c_lflag & ICANON);
        EXPECT_EQ(during.c_lflag & ECHO, before.c_lflag & ECHO);
        EXPECT_FALSE(console.checkKey());
        ASSERT_EQ(write(master, "q", 1), 1);   // no line end: only a key-at-a-time terminal passes it
        // The key may take a moment to arrive; 200 waits of 5 ms allow about a second.
        for (int i = 0; i < 200 && !console.checkKey(); ++i) ConsoleInput::milliSleep(5);
        ASSERT_TRUE(console.checkKey());
        EXPECT_EQ(console.getKey(), 'q');
        EXPECT_FALSE(console.checkKey());
    }
    termios after{};
    tcgetattr(STDIN_FILENO, &after);
    EXPECT_TRUE(after.c_lflag & ICANON);

    dup2(savedStdin, STDIN_FILENO);
    close(savedStdin);
    close(slave);
    close(master);
}

} // namespace
