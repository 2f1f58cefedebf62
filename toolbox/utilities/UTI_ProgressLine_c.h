// The progress line of one long step of work (a BEM system matrix, transfer-matrix rows, an
// FE assembly, a scan over a grid, an annealing run) on standard error while that is a
// terminal: the step's name, the fraction done, the wall-clock time elapsed and an estimate
// of the time that remains, redrawn in place at most four times a second by a thread of its
// own and erased when the step ends. When standard error is no terminal (a file, a pipe)
// nothing is written and no thread runs; the step only counts. Standard output is never
// touched. Not the "% done" lines that the SAM scan writes on standard output
// (UTI_Progress_c).
#ifndef UTILITIES_UTI_PROGRESSLINE_C_H
#define UTILITIES_UTI_PROGRESSLINE_C_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class UTI_ProgressLine_c {
public:
    /// A step of `total` units of work (rows, elements, grid nodes, floating-point
    /// operations: whatever the caller counts), shown under `name`. The line is drawn at once
    /// and then every 0.25 s. While a step started later is running, its line is drawn in
    /// place of this one (steps nest; they do not share a line).
    UTI_ProgressLine_c(std::string name, double total);
    /// Ends the step (finish()).
    ~UTI_ProgressLine_c();
    UTI_ProgressLine_c(const UTI_ProgressLine_c&) = delete;
    UTI_ProgressLine_c& operator=(const UTI_ProgressLine_c&) = delete;

    /// Adds `units` done. Any thread may call it; it costs one atomic addition.
    void advance(double units = 1.0);
    /// Units done so far (never lowered by a smaller value).
    void reach(double done);
    /// Ends the step before its object goes: stops the redrawing and erases the line. Later
    /// calls, and advance() or reach() after it, do nothing visible.
    void finish();

    /// The line for a fraction in [0, 1] (clamped) after `elapsedSeconds` of wall-clock
    /// time, without its line control characters: "name: 42.0% done, 0:12 elapsed, about
    /// 0:17 left". The estimate assumes the rest goes as fast as what is done; it is given
    /// once a hundredth of the work or half a second has passed, "estimating" before.
    static std::string text(const std::string& name, double fraction, double elapsedSeconds);
    /// Seconds as "m:ss", or "h:mm:ss" from an hour on.
    static std::string clockText(double seconds);

private:
    void drawLoop();
    void draw();

    const std::string m_Name;
    const double m_Total;
    std::atomic<double> m_Done{0.0};
    const std::chrono::steady_clock::time_point m_Start;
    UTI_ProgressLine_c* const m_Outer;  // the step this one interrupts, if any
    bool m_Drawn = false;
    std::mutex m_Lock;
    std::condition_variable m_Wake;
    bool m_Stop = false;
    bool m_Finished = false;
    std::thread m_Drawer;  // runs only when standard error is a terminal
};

#endif
