// The registry of temporary files that a run removes when it is ended by SIGINT, SIGTERM,
// SIGHUP or SIGQUIT or leaves through exit(), and the holding back of those signals while
// a set of files is renamed. Used by the replaced-files writer; it knows nothing of sets.
#ifndef UTILITIES_UTI_ENDINGSIGNALS_H
#define UTILITIES_UTI_ENDINGSIGNALS_H

#include <csignal>
#include <string>

/// Takes over, once per process, the signals whose action is still the default one: the
/// four ending signals get a handler that removes the registered temporary files and then
/// ends the process by the same signal; SIGXFSZ is ignored, so that a write beyond a
/// file-size limit fails with EFBIG ("File too large") and is reported like any failed
/// write. A signal that the program ignores or handles itself is left alone. Also
/// registers the removal at exit().
void uti_takeOverEndingSignals();

/// Registers path (absolute) for removal at an ending signal or exit(); the slot, or -1
/// when the registry is full (the file is then not removed by a signal). Call with the
/// ending signals held, between making the file and any chance of a signal.
int uti_registerTemporary(const std::string& path);
/// Forgets the slot (after the file was renamed or removed); -1 is ignored.
void uti_forgetTemporary(int slot);

/// Holds back the ending signals while it lives: those of the calling thread by its mask,
/// and those that another thread of the program takes, whose handler leaves the ending to
/// this object's end. A signal that comes meanwhile ends the run when it ends.
class UTI_EndingSignalsHeld {
public:
    UTI_EndingSignalsHeld();
    ~UTI_EndingSignalsHeld();
    UTI_EndingSignalsHeld(const UTI_EndingSignalsHeld&) = delete;
    UTI_EndingSignalsHeld& operator=(const UTI_EndingSignalsHeld&) = delete;

private:
    sigset_t m_before;
};

#endif
