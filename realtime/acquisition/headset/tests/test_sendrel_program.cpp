// The Sendrel program end to end: a pseudo-terminal plays the headset, the buffer is served
// from inside the program ("-") or by a server process of its own, a buffer client reads the
// stream back over TCP, and the control port is driven like a user would. Faults on the way
// (a file-size limit, a stopped buffer server, a silent or hung-up headset) are reported
// while the run goes on.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "realtime/acquisition/headset/tests/BufferReads.h"
#include "realtime/acquisition/headset/tests/HeadsetPlayer.h"
#include "realtime/acquisition/headset/MultiChannelFilter.h"
#include "realtime/buffer/cpp/QzConnection.h"
#include "testsupport/ServerHelpers.h"
#include "testsupport/TempFolder.h"

#ifndef SENDREL_PROGRAM
#error "SENDREL_PROGRAM must name the built program"
#endif
#ifndef BUFFER_SERVER_PROCESS
#error "BUFFER_SERVER_PROCESS must name the buffer server program"
#endif

namespace {

using Clock = std::chrono::steady_clock;

// The checks wait for what the program does: the lines it prints, the files it writes, the
// samples the buffer holds, the bytes its control port answers. This is only how long they
// wait before taking the run for hung, far beyond what a loaded machine or a sanitizer
// build needs.
constexpr double kHangGuardSeconds = 60;

template <class Pred>
bool waitUntil(Pred done, double seconds = kHangGuardSeconds)
{
    return qztest::eventually(done, static_cast<int>(seconds * 1000));
}

const char* kConfig =
    "# streamed: three channels, decimated by 2 after a 30 Hz low-pass\n"
    "[stream]\n"
    "1=AF3\n"
    "2=F7\n"
    "3=\"F 3\"\n"
    "downsample=2\n"
    "bandwidth=30\n"
    "bworder=4\n"
    "[save]\n"
    "1=AF3\n"
    "5=T7\n";

bool waitForText(const std::string& path, const std::string& text, double seconds)
{
    return waitUntil([&] { return readBytes(path).find(text) != std::string::npos; }, seconds);
}

// Whether text reads as pattern, where each '#' stands for one or more decimal digits.
bool matchesDigits(const std::string& text, const std::string& pattern)
{
    size_t t = 0;
    for (char p : pattern) {
        if (p != '#') {
            if (t >= text.size() || text[t++] != p) return false;
            continue;
        }
        const size_t start = t;
        while (t < text.size() && std::isdigit(static_cast<unsigned char>(text[t]))) ++t;
        if (t == start) return false;
    }
    return t == text.size();
}

size_t occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// One run of the program with its standard input held by the test.
struct ProgramRun {
    TempFolder folder;
    pid_t pid = -1;
    int input = -1;
    int status = -1;
    rlim_t fileSizeLimit = RLIM_INFINITY;   // for the files the program writes

    void start(const std::vector<std::string>& arguments)
    {
        int in[2];
        ASSERT_EQ(pipe(in), 0);
        const std::string out = folder / "stdout", err = folder / "stderr";
        pid = fork();
        if (pid == 0) {
            if (chdir(folder.path().c_str()) != 0) _exit(120);
            const rlimit limit{fileSizeLimit, fileSizeLimit};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(122);
            dup2(in[0], 0);
            const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(o, 1);
            dup2(e, 2);
            std::vector<char*> argv = {const_cast<char*>(SENDREL_PROGRAM)};
            for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(SENDREL_PROGRAM, argv.data());
            _exit(121);
        }
        close(in[0]);
        input = in[1];
    }

    // Waits for the program to end, at most the given time, then kills it.
    int wait(double seconds = kHangGuardSeconds)
    {
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < end) {
            if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            usleep(5000);
        }
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "the program did not end";
        return -1;
    }

    std::string out() const { return readBytes(folder / "stdout"); }
    std::string err() const { return readBytes(folder / "stderr"); }

    bool waitForOutput(const std::string& text, double seconds = kHangGuardSeconds) const
    {
        return waitForText(folder / "stdout", text, seconds);
    }
    bool waitForError(const std::string& text, double seconds = kHangGuardSeconds) const
    {
        return waitForText(folder / "stderr", text, seconds);
    }

    ~ProgramRun()
    {
        if (input >= 0) close(input);
        if (pid > 0 && waitpid(pid, &status, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
    }
};

int connectTo(int port)
{
    int connected = -1;
    waitUntil([&] {
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
            connected = s;
        else
            close(s);
        return connected >= 0;
    });
    return connected;
}

void sendText(int sock, const std::string& text) { ASSERT_EQ(send(sock, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size())); }

// Reads until want bytes arrived or the time passed.
std::string receiveText(int sock, size_t want, double seconds = kHangGuardSeconds)
{
    std::string got;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (got.size() < want && Clock::now() < end) {
        char buffer[4096];
        const ssize_t n = recv(sock, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0)
            got.append(buffer, static_cast<size_t>(n));
        else
            usleep(2000);
    }
    return got;
}

void pressKey(int input, char key) { ASSERT_EQ(write(input, &key, 1), 1); }

// The headset's stream with everything a real line carries besides samples.
PacketBytes headsetStream(long first, long count)
{
    const PacketBytes stray = {0xAA, 0x00, 0x13};
    PacketBytes bytes;
    for (long s = first; s < first + count; ++s) {
        int values[7];
        for (int k = 0; k < 7; ++k) values[k] = syntheticValue(s, k);
        const PacketBytes sample = samplePacket(values);
        if (s % 50 == 7) {   // a packet with a spoilt checksum first, then the real one
            PacketBytes spoilt = sample;
            spoilt.back() ^= 0xFF;
            bytes.insert(bytes.end(), spoilt.begin(), spoilt.end());
        }
        if (s % 40 == 3) bytes.insert(bytes.end(), stray.begin(), stray.end());
        if (s % 60 == 11) {                                             // another kind of packet
            const PacketBytes other = headsetPacket({0x02, 0xC8, 0x04, 0x80});
            bytes.insert(bytes.end(), other.begin(), other.end());
        }
        bytes.insert(bytes.end(), sample.begin(), sample.end());
    }
    return bytes;
}

short decoded(long s, int k)
{
    const int v = syntheticValue(s, k);
    const int high = v >> 8, low = v & 0xFF;
    return static_cast<short>(((high & 0x0F) << 8) | ((high & 0x10) && low == 3 ? 2 : low));
}

// A recording of the headset's channels 1 and 5 (kConfig's [save]): samples records of the
// values sent, and a header that counts them.
void expectRecording(const std::string& recording, long samples)
{
    ASSERT_EQ(recording.size(), 768u + samples * 4);
    int64_t records;
    std::memcpy(&records, recording.data() + 236, 8);
    EXPECT_EQ(records, samples);
    for (long s = 0; s < samples; ++s) {
        short v[2];
        std::memcpy(v, recording.data() + 768 + s * 4, 4);
        ASSERT_EQ(v[0], decoded(s, 0)) << s;
        ASSERT_EQ(v[1], decoded(s, 4)) << s;
    }
}

// The stream's header once it counts `samples` samples (or the time is up).
StreamHeader waitForStream(int server, UINT32_T samples, double seconds = kHangGuardSeconds)
{
    StreamHeader header;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    do {
        header = readStreamHeader(server);
        if (header.nsamples >= samples) break;
        usleep(20000);
    } while (Clock::now() < end);
    return header;
}

// A buffer server in a process of its own, which a test can stop and continue.
struct BufferServerProcess {
    pid_t pid = -1;
    int input = -1;
    int port = 0;

    explicit BufferServerProcess(const TempFolder& folder)
    {
        const std::string out = folder / "server-stdout";
        for (int attempt = 0; attempt < 10 && pid < 0; ++attempt) {
            port = qztest::freePort();
            int in[2];
            if (pipe(in) != 0) std::abort();
            pid = fork();
            if (pid == 0) {
                dup2(in[0], 0);
                const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                dup2(o, 1);
                dup2(o, 2);
                const std::string portText = std::to_string(port);
                execl(BUFFER_SERVER_PROCESS, BUFFER_SERVER_PROCESS, portText.c_str(), static_cast<char*>(nullptr));
                _exit(121);
            }
            close(in[0]);
            input = in[1];
            int status;
            waitUntil([&] {
                return readBytes(out).find("ready\n") != std::string::npos
                       || waitpid(pid, &status, WNOHANG) == pid;   // the port was taken after all
            });
            if (readBytes(out).find("ready\n") == std::string::npos) {
                stop();
                pid = -1;
            }
        }
    }
    // Stops the server, and returns once every thread of it has stopped: until then, threads
    // that have not yet taken the signal go on answering requests.
    bool pause()
    {
        int status = 0;
        return kill(pid, SIGSTOP) == 0
               && waitUntil([&] { return waitpid(pid, &status, WNOHANG | WUNTRACED) == pid && WIFSTOPPED(status); });
    }
    bool resume() { return kill(pid, SIGCONT) == 0; }

    void stop()
    {
        if (pid <= 0) return;
        kill(pid, SIGCONT);
        close(input);
        int status;
        for (int i = 0; i < 1000 && waitpid(pid, &status, WNOHANG) == 0; ++i) usleep(5000);
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    ~BufferServerProcess() { stop(); }
};

TEST(SendrelProgram, StreamsFiltersDecimatesRecordsAndObeysTheControlPort)
{
    PseudoTerminal pty;
    ProgramRun run;
    writeBytes(run.folder / "sendrel.conf", kConfig);
    const int bufferPort = qztest::freePort(), ctrlPort = qztest::freePort();
    run.start({pty.slavePath, "sendrel.conf", "-", std::to_string(bufferPort), std::to_string(ctrlPort)});
    ASSERT_TRUE(run.waitForOutput("Starting - press ESC to quit\n")) << run.err();

    // The control port, as a user types at it.
    const int a = connectTo(ctrlPort);
    ASSERT_GE(a, 0);
    const std::string status =
        "numacquired=7 numsaved=2 numstreamed=3 saving=false savingto=\"\" downsample=2 bandwidth=30.000000 bworder=4\n";
    sendText(a, "STATUS\r\n");
    EXPECT_EQ(receiveText(a, status.size()), status);
    sendText(a, "STREAM STOP\nSTREAM START\n");   // two commands in one packet
    EXPECT_EQ(receiveText(a, 6), "OK\nOK\n");
    sendText(a, "SAVE ST");                        // a partial line waits for its end
    EXPECT_EQ(receiveText(a, 1, 0.3), "");
    sendText(a, "ATUS\nsave status\n");
    const std::string replies = "numacquired=7 numsaved=2 saving=false savingto=\"\"\nERROR: UNKNOWN COMMAND\n";
    EXPECT_EQ(receiveText(a, replies.size()), replies);

    // 32 clients at most: the 33rd is answered only once another has left.
    std::vector<int> others;
    for (int i = 0; i < 31; ++i) others.push_back(connectTo(ctrlPort));
    for (int s : others) {
        sendText(s, "\n");
        ASSERT_EQ(receiveText(s, 3), "OK\n");
    }
    const int extra = connectTo(ctrlPort);
    sendText(extra, "\n");
    EXPECT_EQ(receiveText(extra, 3, 0.5), "");
    close(others.back());
    others.pop_back();
    EXPECT_EQ(receiveText(extra, 3), "OK\n");
    close(extra);
    for (int s : others) close(s);

    // Record while the headset plays.
    sendText(a, "SAVE FILE rec\nSAVE START\n");
    EXPECT_EQ(receiveText(a, 6), "OK\nOK\n");
    const long samples = 600;
    std::thread player([&] { pty.send(headsetStream(0, samples)); });
    player.join();

    // The buffer client reads the whole stream once it is there.
    QzConnection buffer;
    ASSERT_TRUE(buffer.connectTcp("127.0.0.1", bufferPort));
    const StreamHeader header = waitForStream(buffer.getSocket(), samples / 2);
    ASSERT_EQ(header.nsamples, static_cast<UINT32_T>(samples / 2));
    EXPECT_EQ(header.nchans, 3u);
    EXPECT_EQ(header.fsample, 128.0f);
    EXPECT_EQ(header.chunks.substr(8), std::string("AF3\0F7\0F 3\0", 11));
    const std::vector<float> streamed = readSamples(buffer.getSocket(), 0, header.nsamples - 1);
    ASSERT_EQ(streamed.size(), static_cast<size_t>(samples / 2 * 3));

    StreamFilter reference(3, 4);
    ASSERT_TRUE(reference.setButterLP(30.0 / 128.0));
    for (long s = 0; s < samples; ++s) {
        float in[3], out[3];
        for (int c = 0; c < 3; ++c) in[c] = decoded(s, c);
        reference.process(out, in);
        if (s % 2 != 0) continue;
        for (int c = 0; c < 3; ++c) ASSERT_EQ(streamed[(s / 2) * 3 + c], out[c]) << "sample " << s << " channel " << c;
    }

    sendText(a, "SAVE STOP\n");
    EXPECT_EQ(receiveText(a, 3), "OK\n");
    close(a);
    pressKey(run.input, 'x');   // other keys are dropped
    usleep(50000);
    pressKey(run.input, 27);
    EXPECT_EQ(run.wait(), 0) << run.err();
    EXPECT_NE(run.out().find("Reconfigured saving\n"), std::string::npos);
    EXPECT_NE(run.out().find("Unrecognized packet: "), std::string::npos);
    EXPECT_NE(run.out().find("Samples: 600\r"), std::string::npos);

    const std::string recording = readBytes(run.folder / "rec.gdf");
    expectRecording(recording, samples);
    EXPECT_EQ(recording.substr(256, 16), std::string("AF3") + std::string(13, '\0'));
    EXPECT_EQ(recording.substr(272, 16), std::string("T7") + std::string(14, '\0'));
}

TEST(SendrelProgram, TerminationSignalClosesTheRecording)
{
    PseudoTerminal pty;
    ProgramRun run;
    writeBytes(run.folder / "sendrel.conf", kConfig);
    const int ctrlPort = qztest::freePort();
    run.start({pty.slavePath, "sendrel.conf", "-", std::to_string(qztest::freePort()), std::to_string(ctrlPort)});
    ASSERT_TRUE(run.waitForOutput("Starting")) << run.err();
    const int a = connectTo(ctrlPort);
    sendText(a, "SAVE FILE term\nSAVE START\n");
    ASSERT_EQ(receiveText(a, 6), "OK\nOK\n");
    pty.send(headsetStream(0, 100));
    ASSERT_TRUE(run.waitForOutput("Samples: 100\r"));
    kill(run.pid, SIGTERM);
    EXPECT_EQ(run.wait(), 0) << run.err();
    close(a);
    expectRecording(readBytes(run.folder / "term.gdf"), 100);
}

TEST(SendrelProgram, FileSizeLimitStopsTheRecordingAndStreamingGoesOn)
{
    PseudoTerminal pty;
    ProgramRun run;
    writeBytes(run.folder / "sendrel.conf", kConfig);
    run.fileSizeLimit = 768 + 300 * 4 + 3;   // two channels: a partial 301st record fits
    const int bufferPort = qztest::freePort(), ctrlPort = qztest::freePort();
    run.start({pty.slavePath, "sendrel.conf", "-", std::to_string(bufferPort), std::to_string(ctrlPort)});
    ASSERT_TRUE(run.waitForOutput("Starting")) << run.err();
    const int a = connectTo(ctrlPort);
    sendText(a, "SAVE FILE rec\nSAVE START\n");
    ASSERT_EQ(receiveText(a, 6), "OK\nOK\n");
    pty.send(headsetStream(0, 600));
    ASSERT_TRUE(run.waitForOutput("Samples: 600\r")) << run.err();
    const std::string account = "could not write rec.gdf: File too large (300 records safely on disk)";
    ASSERT_TRUE(run.waitForError("Saving stopped: " + account + "\n")) << run.err();
    const std::string status = "numacquired=7 numsaved=2 saving=false savingto=\"\" error=\"" + account + "\"\n";
    sendText(a, "SAVE STATUS\n");
    EXPECT_EQ(receiveText(a, status.size()), status);

    QzConnection buffer;
    ASSERT_TRUE(buffer.connectTcp("127.0.0.1", bufferPort));
    EXPECT_EQ(waitForStream(buffer.getSocket(), 300).nsamples, 300u);   // every decimated sample
    close(a);
    pressKey(run.input, 27);
    EXPECT_EQ(run.wait(), 0) << run.err();
    EXPECT_EQ(occurrences(run.err(), "Saving stopped"), 1u) << run.err();
    expectRecording(readBytes(run.folder / "rec.gdf"), 300);
}

// The number at the start of the line that holds `part`, or -1.
long numberBefore(const std::string& text, const std::string& part)
{
    const size_t at = text.find(part);
    if (at == std::string::npos) return -1;
    const size_t lineEnd = at == 0 ? std::string::npos : text.rfind('\n', at - 1);
    const size_t line = lineEnd == std::string::npos ? 0 : lineEnd + 1;
    const std::string number = text.substr(line, at - line);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::stol(number);
}

TEST(SendrelProgram, StoppedBufferServerIsReportedAndLosesNoSample)
{
    // Streams channels 1 and 2 through a filter at 200 Hz, above the Nyquist frequency: it
    // passes the values unchanged.
    PseudoTerminal pty;
    ProgramRun run;
    writeBytes(run.folder / "sendrel.conf", "[stream]\n1=AF3\n2=F7\nbandwidth=200\nbworder=2\n[save]\n1=AF3\n5=T7\n");
    BufferServerProcess server(run.folder);
    ASSERT_GT(server.pid, 0);
    const int ctrlPort = qztest::freePort();
    run.start({pty.slavePath, "sendrel.conf", "127.0.0.1", std::to_string(server.port), std::to_string(ctrlPort)});
    ASSERT_TRUE(run.waitForOutput("Starting")) << run.err();
    const int a = connectTo(ctrlPort);
    sendText(a, "SAVE FILE rec\nSAVE START\n");
    ASSERT_EQ(receiveText(a, 6), "OK\nOK\n");
    QzConnection buffer;
    ASSERT_TRUE(buffer.connectTcp("127.0.0.1", server.port));
    pty.send(headsetStream(0, 200));
    ASSERT_TRUE(run.waitForOutput("Samples: 200\r"));

    // A write that takes two seconds on a loaded machine is rightly reported as well, with its
    // end: the server is stopped only once it holds every sample sent so far and each report
    // of a slow write has its end, so that what is reported next is the stop.
    const std::string stalled = "The buffer server has not completed a write for 2 s; the stream waits for it in order\n";
    const std::string completed = "The buffer server completed the write after ";
    const auto stalls = [&] { return occurrences(run.err(), stalled); };
    const auto ends = [&] { return occurrences(run.err(), completed); };
    const auto settled = [&](UINT32_T samples) {
        return waitForStream(buffer.getSocket(), samples).nsamples == samples && waitUntil([&] { return stalls() == ends(); });
    };

    // Five seconds and more without the server while the headset goes on sending: one report
    // for the whole stall, and one when the server takes the stream again.
    ASSERT_TRUE(settled(200)) << run.err();
    const size_t before = stalls();
    ASSERT_TRUE(server.pause());
    std::thread player([&] {
        for (long first = 200; first < 2200 && pty.send(headsetStream(first, 40)); first += 40) usleep(100000);
    });
    EXPECT_TRUE(waitUntil([&] { return stalls() > before; })) << run.err();
    sendText(a, "STREAM STATUS\n");   // the control port is served meanwhile
    EXPECT_EQ(receiveText(a, 10).substr(0, 12), "numacquired=");
    player.join();
    EXPECT_TRUE(run.waitForOutput("Samples: 2200\r"));
    EXPECT_EQ(stalls(), before + 1) << run.err();
    ASSERT_TRUE(server.resume());
    EXPECT_TRUE(waitUntil([&] { return ends() > before; })) << run.err();

    ASSERT_EQ(waitForStream(buffer.getSocket(), 2200).nsamples, 2200u);
    const std::vector<float> streamed = readSamples(buffer.getSocket(), 0, 2199);
    ASSERT_EQ(streamed.size(), 2200u * 2);
    for (long s = 0; s < 2200; ++s)
        for (int c = 0; c < 2; ++c) ASSERT_EQ(streamed[s * 2 + c], decoded(s, c)) << s << " " << c;

    // Stopped again: ESC ends the program while the server stays stopped, so the end does not
    // wait for it, and it names the samples the server did not take: the 100 sent after the
    // stop, and at most one block of 20 before it whose answer was still on its way.
    ASSERT_TRUE(settled(2200)) << run.err();
    const size_t again = stalls();
    ASSERT_TRUE(server.pause());
    pty.send(headsetStream(2200, 100));
    ASSERT_TRUE(run.waitForOutput("Samples: 2300\r"));
    ASSERT_TRUE(waitUntil([&] { return stalls() > again; })) << run.err();
    const auto pressed = Clock::now();
    pressKey(run.input, 27);
    EXPECT_EQ(run.wait(), 0) << run.err();
    std::printf("ESC ended the program %.2f s after it was pressed\n",
                std::chrono::duration<double>(Clock::now() - pressed).count());
    const long lost =
        numberBefore(run.err(), " samples were not streamed: the buffer server did not take them before the end\n");
    EXPECT_GE(lost, 100) << run.err();
    EXPECT_LE(lost, 120) << run.err();
    close(a);
    expectRecording(readBytes(run.folder / "rec.gdf"), 2300);
}

TEST(SendrelProgram, SilentAndHungUpHeadsetAreReported)
{
    PseudoTerminal pty;
    ProgramRun run;
    writeBytes(run.folder / "sendrel.conf", kConfig);
    run.start({pty.slavePath, "sendrel.conf", "-", std::to_string(qztest::freePort()), std::to_string(qztest::freePort())});
    ASSERT_TRUE(run.waitForOutput("Starting")) << run.err();
    const std::string quietFromStart = "No valid packet from the headset for 2 s (none since the start)\n";
    const std::string again = "Packets from the headset come again after ";
    ASSERT_TRUE(run.waitForError(quietFromStart)) << run.err();
    pty.send(headsetStream(0, 100));
    ASSERT_TRUE(run.waitForError(again)) << run.err();
    ASSERT_TRUE(run.waitForError("(the last one came at ")) << run.err();
    pty.send(headsetStream(100, 100));
    ASSERT_TRUE(waitUntil([&] { return occurrences(run.err(), again) >= 2; })) << run.err();
    ASSERT_EQ(occurrences(run.err(), again), 2u) << run.err();
    ASSERT_TRUE(run.waitForOutput("Samples: 200\r")) << run.out();   // a hang-up drops unread bytes
    close(pty.master);   // the far end hangs up
    pty.master = -1;
    ASSERT_TRUE(run.waitForError("The headset's serial line hung up: no more data can come from it\n")) << run.err();
    usleep(100000);
    pressKey(run.input, 27);
    EXPECT_EQ(run.wait(), 0) << run.err();

    // One line each time, in order (a last silence may follow the hang-up).
    std::vector<std::string> reports;
    const std::string err = run.err();
    for (size_t at = 0, end; (end = err.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = err.substr(at, end - at);
        if (line.rfind("No valid", 0) == 0 || line.rfind("Packets", 0) == 0 || line.rfind("The headset", 0) == 0)
            reports.push_back(line);
    }
    ASSERT_GE(reports.size(), 5u) << err;
    ASSERT_LE(reports.size(), 6u) << err;
    EXPECT_EQ(reports[0] + "\n", quietFromStart);
    const std::string againLine = "Packets from the headset come again after #.# s of silence";
    EXPECT_TRUE(matchesDigits(reports[1], againLine)) << reports[1];
    EXPECT_TRUE(matchesDigits(reports[2], "No valid packet from the headset for 2 s (the last one came at #:#:#)"))
        << reports[2];
    EXPECT_TRUE(matchesDigits(reports[3], againLine)) << reports[3];
    EXPECT_EQ(reports[4], "The headset's serial line hung up: no more data can come from it");
    if (reports.size() == 6) {
        EXPECT_EQ(reports[5].rfind("No valid packet from the headset for 2 s (the last", 0), 0u);
    }
}

TEST(SendrelProgram, TakenControlPortIsNamedAndTheRunGoesOnWithoutIt)
{
    // Another program listens on the control port.
    const int ctrlPort = qztest::freePort();
    const int taken = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(ctrlPort));
    ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(taken, 1), 0);

    PseudoTerminal pty;
    ProgramRun run;
    writeBytes(run.folder / "sendrel.conf", kConfig);
    const int bufferPort = qztest::freePort();
    run.start({pty.slavePath, "sendrel.conf", "-", std::to_string(bufferPort), std::to_string(ctrlPort)});
    ASSERT_TRUE(run.waitForOutput("Starting - press ESC to quit\n")) << run.err();
    EXPECT_NE(run.err().find("StringServer::listen -> bind: Address already in use\nControl port " +
                             std::to_string(ctrlPort) + " cannot be used: control lines will not be answered\n"),
              std::string::npos)
        << run.err();

    // Acquisition and streaming go on as configured.
    ASSERT_TRUE(pty.send(headsetStream(0, 100)));
    QzConnection buffer;
    ASSERT_TRUE(buffer.connectTcp("127.0.0.1", bufferPort));
    EXPECT_EQ(waitForStream(buffer.getSocket(), 50).nsamples, 50u);
    pressKey(run.input, 27);
    EXPECT_EQ(run.wait(), 0) << run.err();
    EXPECT_NE(run.out().find("Samples: 100\r"), std::string::npos);
    close(taken);
}

TEST(SendrelProgram, StartUpFailures)
{
    PseudoTerminal pty;
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        const char* config;
        int status;
        const char* message;
    };
    const std::string ports[2] = {std::to_string(qztest::freePort()), std::to_string(qztest::freePort())};
    const Case cases[] = {
        {"usage", {"only-a-device"}, nullptr, 0, nullptr},
        {"missing device", {"/nonexistent/tty", "sendrel.conf"}, kConfig, 1, "Could not open serial port /nonexistent/tty\n"},
        {"bad configuration", {pty.slavePath, "sendrel.conf", "-", ports[0], ports[1]}, "[stream]\n1=a\nwhat is this\n", 1,
         "Configuration file is invalid\n"},
        {"unreadable configuration", {pty.slavePath, "missing.conf", "-", ports[0], ports[1]}, nullptr, 1,
         "Configuration file is invalid\n"},
        {"no buffer server", {pty.slavePath, "sendrel.conf", "localhost", ports[0], ports[1]}, kConfig, 1,
         "Could not connect to buffer server at localhost:"},
        {"local socket without a path", {pty.slavePath, "sendrel.conf", "-", "0", ports[1]}, kConfig, 1,
         "Could not spawn buffer server on port 0.\n"},
    };
    for (const Case& c : cases) {
        ProgramRun run;
        if (c.config) writeBytes(run.folder / "sendrel.conf", c.config);
        run.start(c.arguments);
        EXPECT_EQ(run.wait(), c.status) << c.name << "\n" << run.err();
        if (c.message)
            EXPECT_NE(run.err().find(c.message), std::string::npos) << c.name << "\n" << run.err();
        else
            EXPECT_EQ(run.out(), "Usage: Sendrel <device> <config-file> [hostname=localhost [port=1972 [[ctrlPort=8000]]]\n");
    }
}

}  // namespace
