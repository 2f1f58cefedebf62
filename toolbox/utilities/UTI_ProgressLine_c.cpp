#include "toolbox/utilities/UTI_ProgressLine_c.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <system_error>
#include <unistd.h>

namespace {

// The innermost running step: the only one whose line is drawn.
std::atomic<UTI_ProgressLine_c*> innermost{nullptr};
// One line on the terminal: draws and erasures of nested steps never interleave.
std::mutex terminalLock;

constexpr auto kRedraw = std::chrono::milliseconds(250);

// Carriage return, the text, then "erase to the end of the line" (ANSI), so that a shorter
// line leaves nothing of a longer one behind.
void writeLine(const std::string& text)
{
    const std::string line = "\r" + text + "\033[K";
    const char* p = line.data();
    size_t left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n <= 0) return;  // a terminal that went away: the step goes on without its line
        p += n;
        left -= static_cast<size_t>(n);
    }
}

}  // namespace

UTI_ProgressLine_c::UTI_ProgressLine_c(std::string name, double total)
    : m_Name(std::move(name)), m_Total(total), m_Start(std::chrono::steady_clock::now()),
      m_Outer(innermost.exchange(this))
{
    if (::isatty(STDERR_FILENO) == 1) {
        try {
            m_Drawer = std::thread(&UTI_ProgressLine_c::drawLoop, this);
        } catch (const std::system_error&) {
            // No thread for the line: the step runs without it.
        }
    }
}

UTI_ProgressLine_c::~UTI_ProgressLine_c() { finish(); }

void UTI_ProgressLine_c::finish()
{
    if (m_Finished) return;
    m_Finished = true;
    if (m_Drawer.joinable()) {
        {
            std::lock_guard<std::mutex> guard(m_Lock);
            m_Stop = true;
        }
        m_Wake.notify_all();
        m_Drawer.join();
    }
    UTI_ProgressLine_c* self = this;
    innermost.compare_exchange_strong(self, m_Outer);
    if (m_Drawn) {
        std::lock_guard<std::mutex> guard(terminalLock);
        writeLine("");
    }
}

void UTI_ProgressLine_c::advance(double units)
{
    double done = m_Done.load(std::memory_order_relaxed);
    while (!m_Done.compare_exchange_weak(done, done + units, std::memory_order_relaxed)) {
    }
}

void UTI_ProgressLine_c::reach(double done)
{
    double now = m_Done.load(std::memory_order_relaxed);
    while (now < done && !m_Done.compare_exchange_weak(now, done, std::memory_order_relaxed)) {
    }
}

void UTI_ProgressLine_c::drawLoop()
{
    std::unique_lock<std::mutex> lock(m_Lock);
    while (!m_Stop) {
        lock.unlock();
        draw();
        lock.lock();
        m_Wake.wait_for(lock, kRedraw, [this] { return m_Stop; });
    }
}

void UTI_ProgressLine_c::draw()
{
    // Checked under the lock: a step that starts meanwhile draws only after this line.
    std::lock_guard<std::mutex> guard(terminalLock);
    if (innermost.load() != this) return;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_Start).count();
    const double fraction = m_Total > 0.0 ? m_Done.load(std::memory_order_relaxed) / m_Total : 0.0;
    writeLine(text(m_Name, fraction, elapsed));
    m_Drawn = true;
}

std::string UTI_ProgressLine_c::clockText(double seconds)
{
    const long s = std::isfinite(seconds) && seconds > 0.0 ? std::lround(seconds) : 0L;
    char buffer[48];
    if (s >= 3600)
        std::snprintf(buffer, sizeof buffer, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(buffer, sizeof buffer, "%ld:%02ld", s / 60, s % 60);
    return buffer;
}

std::string UTI_ProgressLine_c::text(const std::string& name, double fraction, double elapsedSeconds)
{
    const double f = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    std::string line = name + ": ";
    char percent[16];
    std::snprintf(percent, sizeof percent, "%.1f%%", 100.0 * f);
    line += percent;
    line += " done, " + clockText(elapsedSeconds) + " elapsed, ";
    if (f > 0.0 && (f >= 0.01 || elapsedSeconds >= 0.5))
        line += "about " + clockText(elapsedSeconds * (1.0 - f) / f) + " left";
    else
        line += "estimating";
    return line;
}
