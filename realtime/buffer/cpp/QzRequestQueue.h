// Buffer requests sent in order by a thread of their own, so that a buffer server that stops
// answering never holds up the caller: the requests wait in the queue, up to a limit of
// bytes, and go out in the order given once the server answers again. The caller learns of
// refused requests and of a write that takes long by asking the queue.
#ifndef SENDREL_QZREQUESTQUEUE_H
#define SENDREL_QZREQUESTQUEUE_H

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "realtime/buffer/src/message.h"

class QzRequestQueue {
public:
    using Clock = std::chrono::steady_clock;
    enum Kind { Header, Events, Samples };

    /// Room for 16 MiB of requests: more than half an hour of seven float channels at 256 Hz.
    static constexpr size_t kDefaultMaxBytes = size_t(16) << 20;

    explicit QzRequestQueue(size_t maxBytes = kDefaultMaxBytes) : maxBytes(maxBytes) {}
    QzRequestQueue(const QzRequestQueue&) = delete;
    QzRequestQueue& operator=(const QzRequestQueue&) = delete;
    ~QzRequestQueue() { stop(std::chrono::milliseconds(0)); }

    /// Starts the sending thread for a server handle of clientrequest (0 the in-process
    /// store, above 0 a connected socket). False when it runs already or cannot start.
    bool start(int server);

    /// Queues a copy of the request (a PUT whose reply must be PUT_OK) with the number of
    /// samples it carries. False, with nothing queued, when no thread runs or the queue
    /// would pass its limit.
    bool submit(Kind kind, const message_t& request, int64_t samples);

    /// Waits until every queued request has been answered, at most the given time; true
    /// when none is left.
    bool waitIdle(std::chrono::milliseconds limit);

    /// The kind of the oldest request that was refused or could not be sent, taken from the
    /// list of failures; false when there is none. After a failure the requests behind it
    /// are dropped up to the next header, which starts the stream afresh.
    bool takeFailure(Kind& kind);

    /// True, with the time the request was begun, while a request waits for its answer.
    bool busySince(Clock::time_point& since) const;

    /// Ends the thread: waits at most `grace` for the queue to empty, then cuts a socket that
    /// does not answer and drops what is left. Returns the samples of the requests that were
    /// not answered (0 when all went out).
    int64_t stop(std::chrono::milliseconds grace);

private:
    struct Entry {
        Kind kind;
        int64_t samples;
        std::vector<char> bytes;   // the frame, then the payload
    };

    void run();
    bool send(Entry& entry);

    const size_t maxBytes;
    int server = -1;
    std::thread sender;
    mutable std::mutex lock;
    std::condition_variable wake;      // work or the stop for the sender
    std::condition_variable answered;  // a request was answered or dropped
    std::deque<Entry> queue;           // the front one is being sent while `busy`
    size_t queuedBytes = 0;
    bool busy = false;
    Clock::time_point busyStart;
    bool stopping = false;
    bool cutOff = false;               // drop what is left and end
    bool skipToHeader = false;         // after a failure, until the next header
    std::deque<Kind> failures;
};

#endif
