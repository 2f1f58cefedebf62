// Standard input in key-at-a-time mode for the acquisition program's console; the terminal
// settings found at construction come back at destruction.
#ifndef SENDREL_CONSOLEINPUT_H
#define SENDREL_CONSOLEINPUT_H

#include <termios.h>

class ConsoleInput {
public:
    ConsoleInput();
    ConsoleInput(const ConsoleInput&) = delete;
    ConsoleInput& operator=(const ConsoleInput&) = delete;
    ~ConsoleInput();

    /// At least one byte is waiting on standard input.
    bool checkKey() const;
    int getKey();
    static void milliSleep(int ms);

private:
    termios oldTerm{};
    bool haveTerminal = false;   // standard input was a terminal whose settings we changed
};

#endif
