// Runs LAPACK-based functions in a statically linked program, so that a broken static link
// of LAPACK, BLAS or the Fortran run-time, or a library error handler that wins over the
// project's own, shows in the test run rather than at release. Also checks that OpenBLAS
// started no threads of its own while the program was loaded (the thread variables unset).
#include "toolbox/linearalgebra/LIN_Auxil.h"
#include "toolbox/linearalgebra/LIN_BlasThreads.h"
#include "toolbox/linearalgebra/LIN_LapackEntry.h"

#include <dirent.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool illegalArgumentEndsWithStatusOne()
{
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int two = 2, one = 1;
        double a[4] = {};
        int ipiv[2], info = 0;
        dgetrf_(&two, &two, a, &one, ipiv, &info);  // LDA 1 < N 2: must not return
        _exit(0);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

/// Threads of this process.
int threadCount()
{
    int count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks))
            if (entry->d_name[0] != '.') ++count;
        closedir(tasks);
    }
    return count;
}

}  // namespace

int main()
{
    // Run by CTest with none of the thread variables set: GOTO_NUM_THREADS is the start-up
    // setting of LIN_BlasThreads, which lin_blas_program_start takes away.
    const int threadsAtStart = threadCount();
    lin_blas_program_start();
    if (!std::getenv("OPENBLAS_NUM_THREADS") && !std::getenv("OMP_NUM_THREADS") &&
        (threadsAtStart != 1 || std::getenv("GOTO_NUM_THREADS"))) {
        std::printf("static LAPACK check failed: %d threads at start, GOTO_NUM_THREADS %s\n", threadsAtStart,
                    std::getenv("GOTO_NUM_THREADS") ? "still set" : "unset");
        return 1;
    }
    CON_Matrix_t<double> A(2, 2, 0.0);
    A[0][0] = 1;
    A[0][1] = 2;
    A[1][0] = 3;
    A[1][1] = 4;
    CON_Matrix_t<double> U, S, V;
    const bool converged = SVD_lapack(A, U, S, V);
    CON_Matrix_t<double> B(A), unused;
    const bool inverted = Matrixinversion_lapack(B, unused);
    const CON_Matrix_t<double> I = Multiply_Matrix_lapack(A, B);
    const double residual = std::fabs(I[0][0] - 1) + std::fabs(I[0][1]) + std::fabs(I[1][0]) +
                            std::fabs(I[1][1] - 1);
    if (!converged || !inverted || residual > 1e-12 || !(S[0][0] > S[1][1])) {
        std::printf("static LAPACK check failed: wrong results\n");
        return 1;
    }
    if (!illegalArgumentEndsWithStatusOne()) {
        std::printf("static LAPACK check failed: an illegal argument did not end with status 1\n");
        return 1;
    }
    std::printf("static LAPACK check passed\n");
    return 0;
}
