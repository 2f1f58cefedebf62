/*
 * Puts a terminal on standard input into key-at-a-time mode, so a loop can poll checkKey and call
 * getKey only when a byte waits.
 */
#include "realtime/buffer/cpp/ConsoleInput.h"

#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

ConsoleInput::ConsoleInput()
{
    if (tcgetattr(STDIN_FILENO, &oldTerm) == 0) {
        termios keyAtATime = oldTerm;
        keyAtATime.c_lflag &= ~ICANON;
        keyAtATime.c_cc[VMIN] = 1;
        keyAtATime.c_cc[VTIME] = 0;
        haveTerminal = tcsetattr(STDIN_FILENO, TCSANOW, &keyAtATime) == 0;
    }
    // With buffering, getchar could draw several bytes into stdio's buffer, where the FIONREAD
    // query in checkKey would no longer see them.
    std::setvbuf(stdin, nullptr, _IONBF, 0);
}

ConsoleInput::~ConsoleInput()
{
    if (haveTerminal) tcsetattr(STDIN_FILENO, TCSANOW, &oldTerm);
}

bool ConsoleInput::checkKey() const
{
    int waiting = 0;
    return ioctl(STDIN_FILENO, FIONREAD, &waiting) == 0 && waiting > 0;
}

int ConsoleInput::getKey() { return std::getchar(); }

void ConsoleInput::milliSleep(int ms) { usleep(static_cast<useconds_t>(ms) * 1000); }
