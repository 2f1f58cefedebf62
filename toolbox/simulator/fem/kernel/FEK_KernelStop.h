// How the FEM kernel ends a run that cannot go on. Inside the kernel a failure is a
// KernelFailure exception; every routine with C linkage catches it at its boundary and
// ends the process through kernelStop(). C++ callers that would rather record the
// failure call the routines' C++ forms (declared beside them) and catch it themselves.
#ifndef FEM_KERNEL_FEK_KERNELSTOP_H
#define FEM_KERNEL_FEK_KERNELSTOP_H

#include <stdexcept>
#include <string>

namespace fek {

class KernelFailure : public std::runtime_error {
public:
    enum class Kind {
        StopWithText,  // "STOP <text>" on standard error
        PlainStop,     // nothing more is written
        ReadError      // a malformed or missing field: "<text>" on standard error
    };
    KernelFailure(Kind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
    Kind kind() const { return kind_; }
    /// The exit status of the process that ends on this failure: 1 for stops, 2 for
    /// read errors. A failure never ends the process with status 0.
    int exitStatus() const { return kind_ == Kind::ReadError ? 2 : 1; }

private:
    Kind kind_;
};

/// Throws the failure of a stop with a text.
[[noreturn]] void stopWithText(const std::string& text);
/// Throws the failure of a plain stop (the details were written before).
[[noreturn]] void plainStop();
/// Throws a read error with the message of the I/O layer.
[[noreturn]] void readError(const std::string& message);

/// Writes what the failure has to say, flushes the standard streams and ends the process.
[[noreturn]] void kernelStop(const KernelFailure& failure);

/// Runs body; a KernelFailure leaving it ends the process. For the C entry points.
template <class Body>
void runKernelRoutine(Body&& body)
{
    try {
        body();
    } catch (const KernelFailure& failure) {
        kernelStop(failure);
    }
}

}  // namespace fek

#endif
