// The Sendrel program end to end: a pseudo-terminal plays the headset, the buffer is served
// from inside the program ("-"), a buffer client reads the stream back over TCP, and the
// control port is driven like a user would.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "BufferReads.h"
#include "HeadsetPlayer.h"
#include "MultiChannelFilter.h"
#include "QzConnection.h"
#include "server_helpers.h"
#include "testsupport/TempFolder.h"

#ifndef SENDREL_PROGRAM
#error "SENDREL_PROGRAM must name the built program"
#endif

namespace {

using Clock = std::chrono::steady_clock;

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

// One run of the program with its standard input held by the test.
struct ProgramRun {
    TempFolder folder;
    pid_t pid = -1;
    int input = -1;
    int status = -1;

    void start(const std::vector<std::string>& arguments)
    {
        int in[2];
        ASSERT_EQ(pipe(in), 0);
        const std::string out = folder / "stdout", err = folder / "stderr";
        pid = fork();
        if (pid == 0) {
            if (chdir(folder.path().c_str()) != 0) _exit(120);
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
    int wait(double seconds = 20)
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

    bool waitForOutput(const std::string& text, double seconds = 10) const
    {
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < end) {
            if (out().find(text) != std::string::npos) return true;
            usleep(5000);
        }
        return false;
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
    for (int attempt = 0; attempt < 400; ++attempt) {
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return s;
        close(s);
        usleep(10000);
    }
    return -1;
}

void sendText(int sock, const std::string& text) { ASSERT_EQ(send(sock, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size())); }

// Reads until want bytes arrived or the time passed.
std::string receiveText(int sock, size_t want, double seconds = 5)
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
    EXPECT_EQ(receiveText(a, 100), "numacquired=7 numsaved=2 saving=false savingto=\"\"\nERROR: UNKNOWN COMMAND\n");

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
    StreamHeader header;
    const auto end = Clock::now() + std::chrono::seconds(20);
    do {
        usleep(20000);
        header = readStreamHeader(buffer.getSocket());
    } while (header.nsamples < samples / 2 && Clock::now() < end);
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
    ASSERT_EQ(recording.size(), 768u + samples * 4);
    EXPECT_EQ(recording.substr(256, 16), std::string("AF3") + std::string(13, '\0'));
    EXPECT_EQ(recording.substr(272, 16), std::string("T7") + std::string(14, '\0'));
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
    const std::string recording = readBytes(run.folder / "term.gdf");
    ASSERT_EQ(recording.size(), 768u + 100 * 4);
    int64_t records;
    std::memcpy(&records, recording.data() + 236, 8);
    EXPECT_EQ(records, 100);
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
        {"filter beyond Nyquist", {pty.slavePath, "sendrel.conf", "-", ports[0], ports[1]}, "1=a\nbandwidth=200\nbworder=2\n", 1,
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
