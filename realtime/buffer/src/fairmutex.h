// A mutex that is handed over in the order the threads asked for it (a ticket lock). The
// sample ring uses it: readers copy a large reply piece by piece and ask for the lock again
// after every piece, and a plain mutex would let them take it back before a waiting writer.
#ifndef QZ_BUFFER_FAIRMUTEX_H
#define QZ_BUFFER_FAIRMUTEX_H

#include <condition_variable>
#include <cstdint>
#include <mutex>

class FairMutex {
public:
    FairMutex() = default;
    FairMutex(const FairMutex&) = delete;
    FairMutex& operator=(const FairMutex&) = delete;

    void lock()
    {
        std::unique_lock<std::mutex> guard(mutex_);
        const std::uint64_t ticket = next_++;
        turn_.wait(guard, [&] { return serving_ == ticket; });
    }

    void unlock()
    {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            ++serving_;
        }
        turn_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable turn_;
    std::uint64_t next_ = 0;
    std::uint64_t serving_ = 0;
};

#endif
