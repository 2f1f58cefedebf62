// Under ThreadSanitizer OpenBLAS runs on one thread: its worker threads synchronise in ways
// the sanitizer cannot see (the library is not instrumented), and the false reports would
// hide real ones in the threads of our own code.
#if defined(__SANITIZE_THREAD__)
extern "C" void openblas_set_num_threads(int threads) __attribute__((weak));

namespace {
const bool blasOnOneThread = [] {
    if (openblas_set_num_threads) openblas_set_num_threads(1);
    return true;
}();
} // namespace
#endif
