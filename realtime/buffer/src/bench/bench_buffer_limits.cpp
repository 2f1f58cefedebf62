// Prints what hostile or careless clients cost a buffer server on a local socket, phase by
// phase (run all, or name the phases on the command line):
//   stalled   many clients announce payloads and stop; how long a fresh client waits
//   hangup    512 clients send WAIT_DAT with the longest timeout and leave
//   idle      512 idle clients fill the server; does a new client get in
//   replies   512 clients leave a maximal GET_HDR, GET_EVT or GET_DAT reply unread: memory
//   versions  512 clients leave the GET_HDR of a header replaced after each unread: memory
//   slow      a whole-ring reader pauses while 200,000 samples are written
//   bigput    a PUT_DAT of 262,145 samples of 256 float64 channels (537 MB)
// Memory-heavy: run under a limit (prlimit --as=...).
#include "realtime/buffer/src/buffer.h"
#include "testsupport/ServerHelpers.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

using namespace qztest;
using Clock = std::chrono::steady_clock;

namespace {

// Uses the steady clock, so a change of the system time during a phase cannot distort a duration.
double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Takes the figure after the VmRSS: key, which the kernel gives in kB, and divides by 1024. Other
// lines are skipped after their first word; without such a line the result is 0.
double residentMiB()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            double kb = 0;
            status >> kb;
            return kb / 1024.0;
        }
        status.ignore(1 << 10, '\n');
    }
    return 0;
}

// The announced size is a separate argument and is not checked against the payload, which is what
// lets stalled() promise 512 MiB and send nothing or just 8 MiB.
Bytes frameOf(UINT16_T command, UINT32_T size, const Bytes& payload = {})
{
    Bytes out;
    put(out, messagedef_t{PROTOCOL_VERSION, command, size});
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// Milliseconds until a fresh connection has the reply of one request (-1: none within 10 s).
double freshRequestMs(const TestServer& srv, UINT16_T command, const Bytes& payload)
{
    // The clock starts before the connect, so the time for the server to accept the client is part
    // of the result.
    const Clock::time_point t0 = Clock::now();
    const int s = srv.connect();
    if (s <= 0 || !sendRaw(s, frameOf(command, static_cast<UINT32_T>(payload.size()), payload)))
        return -1;
    pollfd p{s, POLLIN, 0};
    const Bytes frame = poll(&p, 1, 10000) > 0 ? readRaw(s, 8) : Bytes();
    // A reply counts once its whole payload has arrived: the 8-byte frame gives bufsize, and that
    // many bytes must follow.
    const bool answered = frame.size() == 8 && readRaw(s, get<messagedef_t>(frame.data()).bufsize).size() ==
                                                   get<messagedef_t>(frame.data()).bufsize;
    const double ms = msSince(t0);
    close(s);
    return answered ? ms : -1;
}

// Asks done() every 2 ms, which is also the resolution of the result. It is asked once more after
// the loop, so the condition has to stay true once reached, and one that comes true right at the
// limit still counts.
template <class Pred>
double waitUntil(Pred done, int limitMs)
{
    const Clock::time_point t0 = Clock::now();
    while (!done() && msSince(t0) < limitMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return done() ? msSince(t0) : -1;
}

// Each phase builds its own server, so limits changed through srv.server, such as idleCloseMs or
// maxClients, end with that phase. The store is one per process and outlives it, hence the reset
// at the start of each phase.
struct Server : TestServer {
    Server() : TestServer(true)
    {
        server->verbosity = 0;
    }
};

void stalled()
{
    BufferStore::instance().reset();
    Server srv;
    // Socket 0 means the store in this process: the set-up requests bypass the server and take
    // none of its connections.
    request(0, PUT_HDR, headerPayload(64, DATATYPE_FLOAT32));
    request(0, PUT_DAT, floatBlock(64, 0, 1000));
    std::vector<int> clients;
    // Together these announce 200 x 512 MiB = 100 GiB, so a server that reserved the announced
    // size at once would show it here.
    for (int i = 0; i < 200; ++i) {  // announce 512 MiB and send nothing
        clients.push_back(srv.connect());
        sendRaw(clients.back(), frameOf(PUT_DAT, 512u << 20));
    }
    // These really deliver 20 x 8 MiB = 160 MiB, which the server has to put somewhere while the
    // rest stays out.
    for (int i = 0; i < 20; ++i) {  // send 8 MiB of 512 MiB and stop
        clients.push_back(srv.connect());
        sendRaw(clients.back(), frameOf(PUT_DAT, 512u << 20, Bytes(8u << 20, 0)));
    }
    // Gives the server time to take in what was sent, so that the requests below meet the stalled
    // state.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    double worst = 0;
    // At 64 float32 channels a sample is 256 bytes, so a round writes a block of 8 KiB and one of
    // 1 MiB. Ten rounds add 41,280 samples to the first 1,000, too few to push samples 0 to 99,
    // which GET_DAT asks for, out of the ring.
    for (int round = 0; round < 10; ++round)
        for (const auto& r : {std::make_pair(PUT_DAT, floatBlock(64, 1000 + 32 * round, 32)),
                              std::make_pair(GET_DAT, selection(0, 99)),
                              std::make_pair(WAIT_DAT, waitPayload(0, 0xFFFFFFFFu, 5000)),
                              std::make_pair(PUT_DAT, floatBlock(64, 2000 + 4096 * round, 4096))})
            worst = std::max(worst, freshRequestMs(srv, static_cast<UINT16_T>(r.first), r.second));
    std::printf("stalled: 200 silent announcers of 512 MiB + 20 stalled after 8 MiB: in flight %.0f MiB, "
                "slowest fresh PUT_DAT/GET_DAT/WAIT_DAT %.1f ms (target < 1000)\n",
                srv.server->inFlightBytes() / 1048576.0, worst);
    for (int s : clients)
        close(s);
}

void hangup()
{
    BufferStore::instance().reset();
    Server srv;
    request(0, PUT_HDR, headerPayload(1, DATATYPE_FLOAT32));
    std::vector<int> clients;
    // The store has a header but no samples or events, so a threshold of 0 is not passed, and
    // 0xFFFFFFFF ms is about 49.7 days: the slots come back in time only if the waits are given up
    // when their clients leave.
    for (int i = 0; i < QZ_MAX_CLIENTS; ++i) {
        clients.push_back(srv.connect());
        sendRaw(clients.back(), frameOf(WAIT_DAT, 12, waitPayload(0, 0, 0xFFFFFFFFu)));
    }
    // Closing starts once the server counts the full number of clients; otherwise numClients could
    // read 0 below before late connections were even taken in.
    waitUntil([&] { return srv.server->numClients.load() == QZ_MAX_CLIENTS; }, 10000);
    const Clock::time_point t0 = Clock::now();
    for (int s : clients)
        close(s);
    const double freed = waitUntil([&] { return srv.server->numClients.load() == 0; }, 30000);
    std::printf("hangup: 512 WAIT_DAT (0xFFFFFFFF ms) clients closed: all slots free after %.1f ms, "
                "then a new client served in %.1f ms\n",
                freed < 0 ? -1 : msSince(t0), freshRequestMs(srv, GET_HDR, {}));
}

void idle()
{
    BufferStore::instance().reset();
    Server srv;
    // Shortened so that the phase takes seconds; the pause of 2,200 ms below leaves 200 ms beyond
    // this limit for the server to close the idle connections.
    srv.server->idleCloseMs = 2000;
    request(0, PUT_HDR, headerPayload(1, DATATYPE_FLOAT32));
    std::vector<int> clients;
    for (int i = 0; i < QZ_MAX_CLIENTS; ++i)
        clients.push_back(srv.connect());
    waitUntil([&] { return srv.server->numClients.load() == QZ_MAX_CLIENTS; }, 10000);
    // Tried while the idle clients hold the full number of connections; -1 is printed as turned
    // away.
    const double early = freshRequestMs(srv, GET_HDR, {});
    std::this_thread::sleep_for(std::chrono::milliseconds(2200));
    const double later = freshRequestMs(srv, GET_HDR, {});
    std::printf("idle: 512 idle clients (idle limit shortened to 2 s): new client at once %s, after 2.2 s "
                "served in %.1f ms\n",
                early < 0 ? "turned away" : "served", later);
    for (int s : clients)
        close(s);
}

void replies()
{
    // Leaves 64 bytes of the limit for what putChunk adds around the data, since putHeader refuses
    // chunks beyond the limit.
    const UINT32_T chunk = QZ_MAX_HEADER_EVENT_BYTES - 64;
    Bytes chunks;
    putChunk(chunks, 7, Bytes(chunk, 1));
    Bytes events;
    // Divides the limit among 100 events and holds back 48 bytes for each, because putEvents
    // refuses an array larger than the limit as a whole.
    const Bytes one = event(DATATYPE_CHAR, Bytes(4, 'x'), 4, DATATYPE_INT32, Bytes(4, 1), 1, 0,
                            (QZ_MAX_HEADER_EVENT_BYTES - 100 * 48) / 100);
    for (int i = 0; i < 100; ++i)
        events.insert(events.end(), one.begin(), one.end());
    const struct { const char* name; UINT16_T command; } kinds[] = {
        {"GET_HDR of 16 MiB", GET_HDR}, {"GET_EVT of 16 MiB", GET_EVT}, {"GET_DAT of the whole ring (153.6 MB)", GET_DAT}};
    for (const auto& k : kinds) {
        BufferStore::instance().reset();
        Server srv;
        // Chunks are stored for GET_HDR alone: header chunks and events share one byte limit, so a
        // header of nearly 16 MiB would leave putEvents no room for the events of the next kind.
        request(0, PUT_HDR, headerPayload(64, DATATYPE_FLOAT32, k.command == GET_HDR ? chunks : Bytes()));
        if (k.command == GET_EVT)
            request(0, PUT_EVT, events);
        // Fills the ring block by block. A sample is 64 x 4 = 256 bytes, so the 153.6 MB of the
        // whole ring are 600,000 samples, or six blocks.
        for (UINT32_T first = 0; k.command == GET_DAT && first < QZ_MAX_NUM_SAMPLE; first += 100000)
            request(0, PUT_DAT, floatBlock(64, first, 100000));
        // Measured after the store is filled, so the difference to the later figures is what the
        // unread replies cost and not the ring or the header.
        const double before = residentMiB();
        // As many unread replies as the server has connections, and room beside them for the
        // fresh clients that come and go meanwhile.
        srv.server->maxClients = QZ_MAX_CLIENTS + 8;
        std::vector<int> clients;
        std::vector<pollfd> begun;
        for (int i = 0; i < QZ_MAX_CLIENTS; ++i) {
            clients.push_back(srv.connect());
            // An empty payload selects no range; for GET_EVT, getEventReply then takes the newest
            // events that the ring holds.
            sendRaw(clients.back(), frameOf(k.command, 0));
            begun.push_back(pollfd{clients.back(), POLLIN, 0});
        }
        // With a timeout of 0, poll returns how many sockets are readable now. Nothing is read
        // from them, so a socket stays readable once its reply has begun and the count can reach
        // the full number.
        const double allBegun =
            waitUntil([&] { return poll(begun.data(), begun.size(), 0) == QZ_MAX_CLIENTS; }, 30000);
        double worst = 0;
        for (int i = 0; i < 10; ++i) {
            const double ms = freshRequestMs(srv, GET_HDR, {});
            // A request without a reply counts as 1e9 ms, and std::max carries that through the
            // later rounds. For the GET_HDR kind the time includes reading a reply of 16 MiB.
            worst = ms < 0 ? 1e9 : std::max(worst, ms);
        }
        const double holding = residentMiB();
        double afterWrites = holding;
        if (k.command == GET_DAT) {
            // Four blocks of 50,000 samples, 51.2 MB, go on where the ring was filled up to, while
            // the unread replies still need old samples; what the store saves for them shows as
            // kept aside.
            for (UINT32_T first = QZ_MAX_NUM_SAMPLE; first < QZ_MAX_NUM_SAMPLE + 200000; first += 50000)
                request(0, PUT_DAT, floatBlock(64, first, 50000));
            afterWrites = residentMiB();
        }
        std::printf("replies: %d unread %s (all begun: %s): RSS %.0f MiB before, %.0f MiB holding them (%.0f MiB "
                    "after 200,000 more samples, %.0f MiB kept aside); slowest fresh GET_HDR %.1f ms (targets "
                    "< 1024 MiB, < 1000 ms)\n",
                    QZ_MAX_CLIENTS, k.name, allBegun < 0 ? "NO" : "yes", before, holding, afterWrites,
                    BufferStore::instance().keptSampleBytes() / 1048576.0, worst);
        for (int s : clients)
            close(s);
    }
}

// Each client asks for the header just replaced by a new one of 16 MiB and reads nothing, so
// that every reply would keep a header of its own.
void versions()
{
    BufferStore::instance().reset();
    Server srv;
    srv.server->maxClients = QZ_MAX_CLIENTS + 8;
    Bytes chunks;
    putChunk(chunks, 7, Bytes(QZ_MAX_HEADER_EVENT_BYTES - 64, 1));
    const double before = residentMiB();
    std::vector<int> clients;
    int refused = 0;
    // The 8 bytes read from each reply prove that the server has answered, so the reply belongs to
    // this header before the next PUT_HDR replaces it. The remainder stays unread; an answer other
    // than GET_OK counts as refused.
    for (int i = 0; i < QZ_MAX_CLIENTS; ++i) {
        request(0, PUT_HDR, headerPayload(64, DATATYPE_FLOAT32, chunks));
        clients.push_back(srv.connect());
        sendRaw(clients.back(), frameOf(GET_HDR, 0));
        const Bytes frame = readRaw(clients.back(), 8);
        refused += frame.size() != 8 || get<messagedef_t>(frame.data()).command != GET_OK;
    }
    const double holding = residentMiB();
    double worst = 0;
    for (int i = 0; i < 10; ++i) {
        // WAIT_DAT with a timeout of 0 answers at once with the two counters and holds no header
        // chunks, so it can be served even when GET_HDR is refused for the bytes held.
        const double ms = freshRequestMs(srv, WAIT_DAT, waitPayload(0, 0, 0));
        worst = std::max(worst, ms < 0 ? 1e9 : ms);
    }
    std::printf("versions: %d clients leave the GET_HDR of a new 16 MiB header each unread: %d refused, RSS %.0f MiB "
                "before, %.0f MiB holding them, %.0f MiB of headers held; slowest fresh WAIT_DAT %.1f ms\n",
                QZ_MAX_CLIENTS, refused, before, holding, BufferStore::instance().sharedReplies.bytes() / 1048576.0,
                worst);
    for (int s : clients)
        close(s);
}

void slow()
{
    BufferStore::instance().reset();
    Server srv;
    request(0, PUT_HDR, headerPayload(64, DATATYPE_FLOAT32));
    for (UINT32_T first = 0; first < QZ_MAX_NUM_SAMPLE; first += 100000)
        request(0, PUT_DAT, floatBlock(64, first, 100000));
    const int s = srv.connect();
    sendRaw(s, frameOf(GET_DAT, 0));
    // Reads 8 bytes of messagedef_t and 16 of datadef_t, then pauses. bufsize covers the datadef_t
    // as well, so promised - 16 bytes of samples are still to come.
    const Bytes head = readRaw(s, 24);
    const UINT64_T promised = get<messagedef_t>(head.data()).bufsize;
    for (UINT32_T first = QZ_MAX_NUM_SAMPLE; first < QZ_MAX_NUM_SAMPLE + 200000; first += 50000)
        request(0, PUT_DAT, floatBlock(64, first, 50000));
    const Bytes rest = readRaw(s, promised - 16);
    bool same = rest.size() == promised - 16;
    const float* v = reinterpret_cast<const float*>(rest.data());
    // Compares channel 5 of every 997th sample, about 600 of them. The request came when the ring
    // began at sample 0, so row k must be sample k. Testing same first keeps the loop from reading
    // past a short reply.
    for (UINT32_T k = 0; same && k < QZ_MAX_NUM_SAMPLE; k += 997)
        same = v[k * 64 + 5] == sampleValue(k, 5);
    std::printf("slow: whole-ring GET_DAT promised %llu bytes, delivered %zu after 200,000 samples were written "
                "meanwhile; samples as they were asked for: %s\n",
                static_cast<unsigned long long>(promised), rest.size() + 16, same ? "yes" : "NO");
    close(s);
}

void bigput()
{
    BufferStore::instance().reset();
    Server srv;
    // 262,145 x 256 x 8 = 536,872,960 bytes, 2,048 more than 512 MiB and still within 32 bits. At
    // 256 channels ringCapacity still grants the full QZ_MAX_NUM_SAMPLE, so the block fits the
    // ring.
    const UINT32_T nchans = 256, n = 262145;
    request(0, PUT_HDR, headerPayload(nchans, DATATYPE_FLOAT64));
    std::vector<char> req(8 + 16 + std::size_t(n) * nchans * 8, 0);
    const messagedef_t def{PROTOCOL_VERSION, PUT_DAT, static_cast<UINT32_T>(req.size() - 8)};
    const datadef_t data{nchans, n, DATATYPE_FLOAT64, n * nchans * 8};
    std::memcpy(req.data(), &def, 8);
    std::memcpy(req.data() + 8, &data, 16);
    // Both parts point into req, so the same bytes serve both requests; req must outlive them, and
    // its 537 MB are part of the RSS printed at the end.
    message_t msg{reinterpret_cast<messagedef_t*>(req.data()), req.data() + 8};
    message_t* reply = nullptr;
    Clock::time_point t0 = Clock::now();
    clientrequest(0, &msg, &reply);
    const double inProcess = msSince(t0);
    const bool storeAccepts = reply->def->command == PUT_OK;
    const int s = srv.connect();
    // Restarted after the connect, so the second time covers the request and its reply alone.
    t0 = Clock::now();
    const int rc = clientrequest(s, &msg, &reply);
    std::printf("bigput: PUT_DAT of %u samples x %u float64 (%zu bytes): in process %s in %.0f ms; over the local "
                "socket %s in %.0f ms, RSS %.0f MiB\n",
                n, nchans, req.size() - 8, storeAccepts ? "PUT_OK" : "PUT_ERR", inProcess,
                rc != 0 ? "no reply" : reply->def->command == PUT_OK ? "PUT_OK" : "PUT_ERR", msSince(t0), residentMiB());
    close(s);
}

}  // namespace

int main(int argc, char** argv)
{
    // Both ends of a connection live in this process, so 512 clients take 1,024 descriptors before
    // anything else is opened; the soft limit is therefore raised to the hard one.
    rlimit files;
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    const std::set<std::string> wanted(argv + 1, argv + argc);
    const struct { const char* name; void (*run)(); } phases[] = {
        {"stalled", stalled}, {"hangup", hangup}, {"idle", idle}, {"replies", replies},
        {"versions", versions}, {"slow", slow}, {"bigput", bigput}};
    // Phases run in the order of the table, whatever the order on the command line, and a name
    // that matches none is ignored.
    for (const auto& p : phases) {
        if (!wanted.empty() && !wanted.count(p.name))
            continue;
        p.run();
        // Puts the line out now, so that it is not lost if a later phase is killed at the memory
        // limit.
        std::fflush(stdout);
    }
    return 0;
}
