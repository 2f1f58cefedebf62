/*
 * Moves buffer requests from the callers to one sending thread. submit appends a copy under the
 * lock; run works on the front entry, releases the lock while send waits for the server, then
 * removes the entry and wakes the waiters. A failure is noted for takeFailure, and what follows is
 * passed over until a header is accepted. stop lets the queue drain within its time, or cuts it
 * off, and joins the thread.
 */
#include "realtime/buffer/cpp/QzRequestQueue.h"

#include <cstring>
#include <sys/socket.h>
#include <system_error>

#include "realtime/buffer/cpp/QzBufferRequest.h"
#include "realtime/buffer/src/clientrequest.h"

bool QzRequestQueue::start(int serverHandle)
{
    if (sender.joinable()) return false;
    server = serverHandle;
    try {
        sender = std::thread(&QzRequestQueue::run, this);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

bool QzRequestQueue::submit(Kind kind, const message_t& request, int64_t samples)
{
    const messagedef_t* def = request.def;
    if (!def || (def->bufsize > 0 && !request.buf)) return false;
    const size_t size = sizeof(messagedef_t) + def->bufsize;
    // The copy is made before the lock is taken, so a large request does not hold up the sender.
    std::vector<char> bytes(size);
    std::memcpy(bytes.data(), def, sizeof(messagedef_t));
    if (def->bufsize > 0) std::memcpy(bytes.data() + sizeof(messagedef_t), request.buf, def->bufsize);

    std::lock_guard<std::mutex> hold(lock);
    // The limit counts frames and payloads, including the entry being sent, and is tested under
    // the same lock as the push so that two callers cannot pass it together.
    if (!sender.joinable() || stopping || queuedBytes + size > maxBytes) return false;
    queue.push_back(Entry{kind, samples, std::move(bytes)});
    queuedBytes += size;
    wake.notify_one();
    return true;
}

bool QzRequestQueue::waitIdle(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> hold(lock);
    // An entry leaves the queue only after its answer, so an empty queue also means that nothing
    // is under way.
    return answered.wait_for(hold, limit, [this] { return queue.empty(); });
}

bool QzRequestQueue::takeFailure(Kind& kind)
{
    std::lock_guard<std::mutex> hold(lock);
    if (failures.empty()) return false;
    kind = failures.front();
    failures.pop_front();
    return true;
}

bool QzRequestQueue::busySince(Clock::time_point& since) const
{
    std::lock_guard<std::mutex> hold(lock);
    if (busy) since = busyStart;
    return busy;
}

int64_t QzRequestQueue::stop(std::chrono::milliseconds grace)
{
    if (!sender.joinable()) return 0;
    int64_t lost = 0;
    {
        std::unique_lock<std::mutex> hold(lock);
        stopping = true;
        wake.notify_all();
        if (!answered.wait_for(hold, grace, [this] { return queue.empty(); })) {
            // The entry being sent is still in the queue, so its samples count as lost too.
            for (const Entry& entry : queue) lost += entry.samples;
            cutOff = true;
            // A send or a wait for the answer blocks while the server does not read: the
            // socket is cut so that they return. Nothing goes to this server afterwards.
            if (busy && server > 0) shutdown(server, SHUT_RDWR);
        }
    }
    // The lock has been released by now; run needs it to finish, and joining while holding it
    // would deadlock.
    sender.join();
    return lost;
}

bool QzRequestQueue::send(Entry& entry)
{
    message_t request;
    request.def = reinterpret_cast<messagedef_t*>(entry.bytes.data());
    request.buf = request.def->bufsize > 0 ? entry.bytes.data() + sizeof(messagedef_t) : nullptr;
    QzBufferResponse response;
    return clientrequest(server, &request, response.in()) == 0 && response.checkPut();
}

void QzRequestQueue::run()
{
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
        wake.wait(hold, [this] { return stopping || !queue.empty(); });
        // A stop alone does not end the loop while entries remain; they are still sent until the
        // queue is empty or cutOff is set.
        if (cutOff || queue.empty()) break;
        Entry& entry = queue.front();   // stays in place while others are queued behind it
        // A stream whose header or data were refused takes nothing more until a new header.
        const bool skip = skipToHeader && entry.kind != Header;
        busy = !skip;
        busyStart = Clock::now();
        hold.unlock();
        // A skipped entry counts as sent, so one refusal followed by three dropped sample requests
        // records one failure, not four.
        const bool sent = skip || send(entry);
        hold.lock();
        busy = false;
        // Only an accepted header ends the skipping; a refused one adds a failure and keeps it
        // going.
        if (!skip && sent && entry.kind == Header) skipToHeader = false;
        if (!sent) {
            failures.push_back(entry.kind);
            skipToHeader = true;
        }
        queuedBytes -= entry.bytes.size();
        queue.pop_front();
        answered.notify_all();
    }
    // After a cut-off, entries may be left; clearing them lets a caller in waitIdle return.
    queue.clear();
    queuedBytes = 0;
    answered.notify_all();
}
