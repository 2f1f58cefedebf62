// Speed of the buffer over loopback TCP and a local socket, 64 float32 channels: PUT_DAT and
// GET_DAT throughput per block size, GET_HDR round trips, WAIT_DAT wake-up after a PUT_DAT
// from another process, plain socket streaming as the physical limit, and how long a writer
// waits while four readers fetch the whole ring.
#include "realtime/buffer/src/buffer.h"
#include "testsupport/ServerHelpers.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr UINT32_T kChans = 64;
constexpr std::size_t kSampleBytes = kChans * sizeof(float);
using Clock = std::chrono::steady_clock;

struct Endpoint {
    bool local = false;
    int port = 0;
    std::string path;
    int connect() const { return local ? open_unix_connection(path.c_str()) : open_connection("127.0.0.1", port); }
};

Endpoint endpointFor(bool local)
{
    Endpoint e;
    e.local = local;
    if (local)
        e.path = "/tmp/qzbench." + std::to_string(getpid()) + ".sock";
    else
        e.port = qztest::freePort();
    return e;
}

// A server over a fresh, empty store.
struct Server {
    Endpoint at;
    qz_buffer_server_t* server;
    explicit Server(bool local) : at(endpointFor(local))
    {
        BufferStore::instance().reset();
        server = qz_start_buffer_server(at.local ? 0 : at.port, at.path.c_str(), nullptr, nullptr);
        if (server)
            server->verbosity = 0;
    }
    ~Server() { qz_stop_buffer_server(server); }
};

// A request kept as one contiguous block, as a real client builds it.
struct Request {
    std::vector<char> bytes;
    message_t msg;
    Request(UINT16_T command, const void* payload, UINT32_T size) : bytes(sizeof(messagedef_t) + size)
    {
        const messagedef_t def{PROTOCOL_VERSION, command, size};
        std::memcpy(bytes.data(), &def, sizeof def);
        if (size)
            std::memcpy(bytes.data() + sizeof def, payload, size);
        msg.def = reinterpret_cast<messagedef_t*>(bytes.data());
        msg.buf = size ? bytes.data() + sizeof def : nullptr;
    }
};

bool exchange(int socket, const Request& r)
{
    message_t* reply = nullptr;
    if (clientrequest(socket, &r.msg, &reply) != 0)
        return false;
    const bool ok = (reply->def->command & 0xFF) == 0x04;
    std::free(reply->buf);
    std::free(reply->def);
    std::free(reply);
    return ok;
}

std::vector<char> dataPayload(UINT32_T n)
{
    std::vector<char> p(sizeof(datadef_t) + n * kSampleBytes);
    const datadef_t def{kChans, n, DATATYPE_FLOAT32, static_cast<UINT32_T>(n * kSampleBytes)};
    std::memcpy(p.data(), &def, sizeof def);
    float* v = reinterpret_cast<float*>(p.data() + sizeof def);
    for (std::size_t i = 0; i < std::size_t(n) * kChans; ++i)
        v[i] = static_cast<float>(i);
    return p;
}

void putHeader(int socket)
{
    const headerdef_t h{kChans, 0, 0, 1000.0f, DATATYPE_FLOAT32, 0};
    exchange(socket, Request(PUT_HDR, &h, sizeof h));
}

// One connection to a fresh server whose store holds a header of kChans float32 channels.
struct Session {
    Server srv;
    int socket;
    explicit Session(bool local) : srv(local), socket(srv.at.connect()) { putHeader(socket); }
    ~Session() { close_connection(socket); }
};

void setRates(benchmark::State& state, UINT32_T block)
{
    const double samples = static_cast<double>(state.iterations()) * block;
    state.counters["samples/s"] = benchmark::Counter(samples, benchmark::Counter::kIsRate);
    state.counters["MB/s"] = benchmark::Counter(samples * kSampleBytes / 1e6, benchmark::Counter::kIsRate);
}

void percentiles(benchmark::State& state, std::vector<double>& us)
{
    if (us.empty())
        return;
    std::sort(us.begin(), us.end());
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

void BM_PutDat(benchmark::State& state)
{
    const bool local = state.range(0) != 0;
    const UINT32_T block = static_cast<UINT32_T>(state.range(1));
    const Session session(local);
    const int s = session.socket;
    const std::vector<char> payload = dataPayload(block);
    const Request put(PUT_DAT, payload.data(), static_cast<UINT32_T>(payload.size()));
    // Steady state: the ring's pages (capacity and slack) are in memory once it has been filled.
    const std::vector<char> fill = dataPayload(100000);
    for (int i = 0; i < 7; ++i)
        exchange(s, Request(PUT_DAT, fill.data(), static_cast<UINT32_T>(fill.size())));
    for (auto _ : state)
        if (!exchange(s, put))
            state.SkipWithError("PUT_DAT failed");
    setRates(state, block);
}

void BM_GetDat(benchmark::State& state)
{
    const bool local = state.range(0) != 0;
    const UINT32_T block = static_cast<UINT32_T>(state.range(1));
    const Session session(local);
    const int s = session.socket;
    const std::vector<char> payload = dataPayload(block);
    exchange(s, Request(PUT_DAT, payload.data(), static_cast<UINT32_T>(payload.size())));
    const datasel_t sel{0, block - 1};
    const Request get(GET_DAT, &sel, sizeof sel);
    for (auto _ : state)
        if (!exchange(s, get))
            state.SkipWithError("GET_DAT failed");
    setRates(state, block);
}

void BM_GetHdrRoundTrip(benchmark::State& state)
{
    const Session session(state.range(0) != 0);
    const int s = session.socket;
    const Request get(GET_HDR, nullptr, 0);
    std::vector<double> us;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        exchange(s, get);
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    percentiles(state, us);
}

// The writer is a separate process: it stamps the monotonic clock into shared memory just
// before each PUT_DAT; the waiter measures from that stamp to the return of its WAIT_DAT.
long long nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// A writer in another process, forked before any thread exists here: at each go(n) it waits
// 500 us (for the wait to begin), stamps the monotonic clock into shared memory and puts one
// sample to the endpoint.
class StampingWriter {
public:
    explicit StampingWriter(const Endpoint& at)
    {
        shared_ = static_cast<Shared*>(
            mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
        new (shared_) Shared{{0}, {0}, {0}};
        child_ = fork();
        if (child_ != 0)
            return;
        while (shared_->go.load() == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        const int s = at.connect();
        const std::vector<char> payload = dataPayload(1);
        const Request put(PUT_DAT, payload.data(), static_cast<UINT32_T>(payload.size()));
        for (int seen = 1; shared_->stop.load() == 0;) {
            if (shared_->go.load() == seen) {
                std::this_thread::sleep_for(std::chrono::microseconds(500));
                shared_->stampNs = nowNs();
                exchange(s, put);
                ++seen;
            } else {
                std::this_thread::yield();
            }
        }
        close_connection(s);
        _exit(0);
    }
    ~StampingWriter()
    {
        shared_->stop = 1;
        waitpid(child_, nullptr, 0);
        munmap(shared_, sizeof(Shared));
    }
    void go(UINT32_T n) { shared_->go = static_cast<int>(n) + 1; }
    double microsecondsSinceStamp() const { return (nowNs() - shared_->stampNs.load()) / 1000.0; }

private:
    struct Shared {
        std::atomic<int> go, stop;
        std::atomic<long long> stampNs;
    };
    Shared* shared_;
    pid_t child_;
};

// One wait after another for the writer's next sample; the time from its stamp to the reply.
template <class Exchange>
void timeWakeUps(benchmark::State& state, StampingWriter& writer, Exchange wait)
{
    std::vector<double> us;
    UINT32_T n = 0;
    for (auto _ : state) {
        writer.go(n);
        wait(n);
        us.push_back(writer.microsecondsSinceStamp());
        ++n;
    }
    percentiles(state, us);
}

void BM_WaitDatWakeUp(benchmark::State& state)
{
    const Endpoint at = endpointFor(state.range(0) != 0);
    StampingWriter writer(at);
    BufferStore::instance().reset();
    qz_buffer_server_t* server = qz_start_buffer_server(at.local ? 0 : at.port, at.path.c_str(), nullptr, nullptr);
    server->verbosity = 0;
    const int s = at.connect();
    putHeader(s);
    timeWakeUps(state, writer, [&](UINT32_T n) {
        const waitdef_t w{{n, 0xFFFFFFFFu}, 5000};
        exchange(s, Request(WAIT_DAT, &w, sizeof w));
    });
    close_connection(s);
    qz_stop_buffer_server(server);
}

// A writer puts 32-sample blocks into a full ring (600,000 samples of 64 float32 channels,
// 153.6 MB) while four readers fetch the whole ring again and again: in process (tcp 0), over
// loopback TCP from the writer's own server (tcp 1: each reply goes out piece by piece), or,
// as the control, over loopback TCP from a server in another process (tcp 2). The time is the writer's
// PUT_DAT call in process; p50/p99/max of it are the stall figures, over 20,000 blocks so that
// the p99 rests on 200 of them. The writer pauses 250 us between blocks, as an acquisition loop
// would.
void fillRing()
{
    BufferStore::instance().reset();
    const headerdef_t h{kChans, 0, 0, 1000.0f, DATATYPE_FLOAT32, 0};
    exchange(0, Request(PUT_HDR, &h, sizeof h));
    const std::vector<char> fill = dataPayload(100000);
    for (int i = 0; i < 7; ++i)
        exchange(0, Request(PUT_DAT, fill.data(), static_cast<UINT32_T>(fill.size())));
}

void BM_WriterStallWithFourRingReaders(benchmark::State& state)
{
    const int mode = static_cast<int>(state.range(0));
    const bool overTcp = mode != 0;
    Endpoint at = endpointFor(false);
    // Mode 2, the control: the readers fetch the same ring from a server in another process.
    struct Flags {
        std::atomic<int> ready, stop;
    };
    Flags* flags = static_cast<Flags*>(
        mmap(nullptr, sizeof(Flags), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    new (flags) Flags{{0}, {0}};
    pid_t other = -1;
    if (mode == 2) {
        other = fork();  // before any thread of this benchmark exists
        if (other == 0) {
            fillRing();
            qz_buffer_server_t* s = qz_start_buffer_server(at.port, nullptr, nullptr, nullptr);
            s->verbosity = 0;
            flags->ready = 1;
            while (flags->stop.load() == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            qz_stop_buffer_server(s);
            _exit(0);
        }
        while (flags->ready.load() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    fillRing();
    qz_buffer_server_t* server = nullptr;
    if (mode == 1) {
        server = qz_start_buffer_server(at.port, nullptr, nullptr, nullptr);
        server->verbosity = 0;
    }

    std::atomic<bool> stop{false};
    std::atomic<long> fetched{0}, refused{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&] {
            const int s = overTcp ? at.connect() : 0;
            const Request get(GET_DAT, nullptr, 0);
            while (!stop.load())
                ++(exchange(s, get) ? fetched : refused);
            close_connection(s);
        });
    }
    while (fetched.load() + refused.load() < 4)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    const std::vector<char> payload = dataPayload(32);
    const Request put(PUT_DAT, payload.data(), static_cast<UINT32_T>(payload.size()));
    std::vector<double> us;
    const long fetchedBefore = fetched.load(), refusedBefore = refused.load();
    const Clock::time_point begin = Clock::now();
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        if (!exchange(0, put))
            state.SkipWithError("PUT_DAT failed");
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(seconds);
        us.push_back(seconds * 1e6);
        std::this_thread::sleep_for(std::chrono::microseconds(250));
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
    stop = true;
    for (auto& t : readers)
        t.join();
    qz_stop_buffer_server(server);
    if (other > 0) {
        flags->stop = 1;
        waitpid(other, nullptr, 0);
    }
    munmap(flags, sizeof(Flags));
    percentiles(state, us);
    state.counters["max_us"] = *std::max_element(us.begin(), us.end());
    state.counters["ring_fetches/s"] = (fetched.load() - fetchedBefore) / elapsed;
    state.counters["fetches_refused"] = static_cast<double>(refused.load() - refusedBefore);
}

// A connected pair of sockets over loopback TCP or a local socket, as the plain peers use.
struct PlainPair {
    int sender = -1, receiver = -1, listener = -1;
    std::string path;
    explicit PlainPair(bool local)
    {
        if (local) {
            path = "/tmp/qzbench.plain." + std::to_string(getpid());
            unlink(path.c_str());
            listener = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un a{};
            a.sun_family = AF_UNIX;
            std::strcpy(a.sun_path, path.c_str());
            bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
            listen(listener, 1);
            sender = open_unix_connection(path.c_str());
        } else {
            listener = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
            socklen_t len = sizeof a;
            getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
            listen(listener, 1);
            sender = open_connection("127.0.0.1", ntohs(a.sin_port));
        }
        receiver = accept(listener, nullptr, nullptr);
        if (!local) {
            int on = 1;
            setsockopt(receiver, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        }
    }
    ~PlainPair()
    {
        close(sender);
        close(receiver);
        close(listener);
        if (!path.empty())
            unlink(path.c_str());
    }
};

// Plain streaming through a connected pair of sockets, the same block sizes: the wire's limit.
void BM_PlainSocket(benchmark::State& state)
{
    const bool local = state.range(0) != 0;
    const UINT32_T block = static_cast<UINT32_T>(state.range(1));
    const std::size_t bytes = sizeof(messagedef_t) + sizeof(datadef_t) + block * kSampleBytes;
    PlainPair pair(local);
    std::thread drain([&] {
        std::vector<char> sink(1 << 20);
        while (recv(pair.receiver, sink.data(), sink.size(), 0) > 0) {
        }
    });
    std::vector<char> payload(bytes, 1);
    for (auto _ : state)
        bufwrite(pair.sender, payload.data(), static_cast<int>(bytes));
    shutdown(pair.sender, SHUT_WR);
    drain.join();
    setRates(state, block);
}

// The peer of PUT_DAT: the same bytes as one request, received by a plain thread into a
// buffer it reuses, and an 8-byte answer, one exchange at a time.
void BM_PlainPutAck(benchmark::State& state)
{
    const bool local = state.range(0) != 0;
    const UINT32_T block = static_cast<UINT32_T>(state.range(1));
    const std::size_t bytes = sizeof(messagedef_t) + sizeof(datadef_t) + block * kSampleBytes;
    PlainPair pair(local);
    std::thread server([&] {
        std::vector<char> buf(bytes);
        const messagedef_t ok{PROTOCOL_VERSION, PUT_OK, 0};
        while (bufread(pair.receiver, buf.data(), static_cast<int>(bytes)) == static_cast<int>(bytes))
            bufwrite(pair.receiver, &ok, sizeof ok);
    });
    std::vector<char> payload(bytes, 1);
    messagedef_t reply;
    for (auto _ : state) {
        bufwrite(pair.sender, payload.data(), static_cast<int>(bytes));
        bufread(pair.sender, &reply, sizeof reply);
    }
    shutdown(pair.sender, SHUT_WR);
    server.join();
    setRates(state, block);
}

// The peer of the GET_HDR round trip: 8 bytes out, the 32 bytes of that reply back, each in
// one write.
void BM_PlainPingPong(benchmark::State& state)
{
    PlainPair pair(state.range(0) != 0);
    std::thread server([&] {
        char in[8], out[32] = {0};
        while (bufread(pair.receiver, in, sizeof in) == sizeof in)
            bufwrite(pair.receiver, out, sizeof out);
    });
    char ping[8] = {0}, pong[32];
    std::vector<double> us;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        bufwrite(pair.sender, ping, sizeof ping);
        bufread(pair.sender, pong, sizeof pong);
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    shutdown(pair.sender, SHUT_WR);
    server.join();
    percentiles(state, us);
}

// The peer of the WAIT_DAT wake-up: a plain thread relays a writer process's 1-sample message
// to a waiting client. The waiter asks (20 bytes), the relay reads the writer's message,
// answers it (8 bytes) and sends the waiter its 16 bytes; timed as BM_WaitDatWakeUp.
void BM_PlainRelayWakeUp(benchmark::State& state)
{
    const bool local = state.range(0) != 0;
    const Endpoint at = endpointFor(local);
    StampingWriter writer(at);
    int listener;
    if (local) {
        listener = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strcpy(a.sun_path, at.path.c_str());
        bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    } else {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(at.port));
        bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    listen(listener, 4);
    const int waiter = at.connect();
    const int waiterSide = accept(listener, nullptr, nullptr);
    std::thread relay([&] {
        const int writerSide = accept(listener, nullptr, nullptr);
        if (!local) {
            int on = 1;
            setsockopt(writerSide, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            setsockopt(waiterSide, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        }
        char ask[20], put[8 + 16 + kSampleBytes];
        const messagedef_t ok{PROTOCOL_VERSION, PUT_OK, 0};
        struct {
            messagedef_t def;
            samples_events_t counts;
        } woke{{PROTOCOL_VERSION, WAIT_OK, 8}, {0, 0}};
        while (bufread(waiterSide, ask, sizeof ask) == sizeof ask &&
               bufread(writerSide, put, sizeof put) == sizeof put) {
            bufwrite(writerSide, &ok, sizeof ok);
            ++woke.counts.nsamples;
            bufwrite(waiterSide, &woke, sizeof woke);
        }
        close(writerSide);
    });
    timeWakeUps(state, writer, [&](UINT32_T n) {
        const waitdef_t w{{n, 0xFFFFFFFFu}, 5000};
        exchange(waiter, Request(WAIT_DAT, &w, sizeof w));
    });
    close_connection(waiter);
    relay.join();
    close(waiterSide);
    close(listener);
    if (local)
        unlink(at.path.c_str());
}

void blockArgs(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"local", "samples"});
    for (int local : {0, 1})
        for (int block : {32, 1000, 32000, 131072})
            b->Args({local, block});
    b->UseRealTime();
}

}  // namespace

BENCHMARK(BM_PutDat)->Apply(blockArgs);
BENCHMARK(BM_GetDat)->Apply(blockArgs);
BENCHMARK(BM_PlainSocket)->Apply(blockArgs);
BENCHMARK(BM_PlainPutAck)->Apply(blockArgs);
BENCHMARK(BM_PlainPingPong)->ArgName("local")->Arg(0)->Arg(1)->UseRealTime();
BENCHMARK(BM_GetHdrRoundTrip)->ArgName("local")->Arg(0)->Arg(1)->UseRealTime();
BENCHMARK(BM_WriterStallWithFourRingReaders)->ArgName("tcp")->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Iterations(20000);
BENCHMARK(BM_PlainRelayWakeUp)->ArgName("local")->Arg(0)->Arg(1)->UseRealTime()->Iterations(2000);
BENCHMARK(BM_WaitDatWakeUp)->ArgName("local")->Arg(0)->Arg(1)->UseRealTime()->Iterations(2000);
