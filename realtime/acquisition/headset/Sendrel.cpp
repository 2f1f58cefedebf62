// Sendrel: reads the EEG headset over its serial port, streams its samples into a realtime
// buffer, records GDF files when told, and obeys line commands on a TCP control port.
//
//   Sendrel <device> <config-file> [hostname=localhost [port=1972 [ctrlPort=8000]]]
//
// A hostname of "-" serves the buffer from inside this process. ESC on the console, SIGINT
// or SIGTERM end the run in order: a recording in progress is closed with its record count.
// A silent or hung-up headset, a buffer server that does not answer, a recording that
// cannot be written (a full disk, a file-size limit) and a control port that cannot be
// opened are reported on standard error while the run goes on.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "realtime/buffer/cpp/ConsoleInput.h"
#include "realtime/acquisition/headset/HeadsetWatch.h"
#include "realtime/acquisition/headset/OnlineDataManager.h"
#include "realtime/acquisition/headset/SampleBlockReader.h"
#include "realtime/acquisition/headset/SerialPort.h"
#include "realtime/acquisition/headset/StringServer.h"

namespace {

constexpr int kChannels = kHeadsetChannels;
constexpr float kSampleRate = 256.0f;
constexpr int kBlockSamples = 20;
constexpr int kEscape = 27;

volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int) { stopRequested = 1; }

void installStopHandlers()
{
    struct sigaction action{};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A recording that reaches the file-size limit gets EFBIG from its write, which stops
    // the saving with a message, instead of the signal that would kill the program.
    std::signal(SIGXFSZ, SIG_IGN);
}

int decimal(const char* text) { return static_cast<int>(std::strtol(text, nullptr, 10)); }

// Start-up after the console, the control server and the manager exist: 0 to acquire, or
// the exit status after the step's message.
int startUp(int argc, char** argv, SerialPort& port, OnlineDataManager<short, float>& manager, StringServer& control)
{
    const char* device = argv[1];
    const char* configFile = argv[2];
    std::string hostname = argc > 3 ? std::string(argv[3]).substr(0, 256) : "localhost";
    const int bufferPort = argc > 4 ? decimal(argv[4]) : 1972;
    const int ctrlPort = argc > 5 ? decimal(argv[5]) : 8000;

    if (!serialOpenByName(&port, device)) {
        std::fprintf(stderr, "Could not open serial port %s\n", device);
        return 1;
    }
    if (!serialSetParameters(&port, 57600, 8, 0, 1, 1)) {
        std::fprintf(stderr, "Could not modify serial port parameters\n");
        return 1;
    }
    if (hostname == "-") {
        if (!manager.useOwnServer(bufferPort)) {
            std::fprintf(stderr, "Could not spawn buffer server on port %d.\n", bufferPort);
            return 1;
        }
    } else if (!manager.connectToServer(hostname.c_str(), bufferPort)) {
        std::fprintf(stderr, "Could not connect to buffer server at %s:%d.\n", hostname.c_str(), bufferPort);
        return 1;
    }
    if (manager.configureFromFile(configFile) != 0) {
        std::fprintf(stderr, "Configuration file is invalid\n");
        return 1;
    }
    if (!manager.configureStreaming()) {
        std::fprintf(stderr, "Configuration file is invalid\n");
        return 1;
    }
    // Without its control port the program still acquires, streams and saves as configured.
    if (!control.startListening(ctrlPort))
        std::fprintf(stderr, "Control port %d cannot be used: control lines will not be answered\n", ctrlPort);
    manager.enableStreaming();          // a refused header leaves streaming off
    std::printf("Starting - press ESC to quit\n");
    std::fflush(stdout);
    return 0;
}

void acquire(SerialPort& port, OnlineDataManager<short, float>& manager, StringServer& control, ConsoleInput& console)
{
    short samples[kBlockSamples][kChannels];
    long sampleCounter = 0;
    HeadsetWatch headset(HeadsetWatch::Clock::now());
    while (!stopRequested) {
        if (console.checkKey() && console.getKey() == kEscape) break;
        control.checkRequests(manager, 0);
        if (!manager.watchOutputs()) {
            std::fprintf(stderr, "Error in handling this data block - stopping\n");
            break;
        }

        const int n = collectSampleBlock(&port, samples, kBlockSamples, headset);
        headset.check(HeadsetWatch::Clock::now());
        if (n == 0) {
            if (serialHungUp(&port)) headset.lineHungUp();
            ConsoleInput::milliSleep(10);
            continue;
        }
        short* block = manager.provideBlock(n);
        std::memcpy(block, samples, sizeof(short) * kChannels * n);
        if (!manager.handleBlock()) {
            std::fprintf(stderr, "Error in handling this data block - stopping\n");
            break;
        }
        sampleCounter += n;
        std::printf("Samples: %li\r", sampleCounter);
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::printf("Usage: Sendrel <device> <config-file> [hostname=localhost [port=1972 [[ctrlPort=8000]]]\n");
        return 0;
    }
    installStopHandlers();
    ConsoleInput console;
    StringServer control(2048);
    OnlineDataManager<short, float> manager(0, kChannels, kSampleRate);
    SerialPort port;

    const int status = startUp(argc, argv, port, manager, control);
    if (status != 0) {
        serialClose(&port);
        return status;
    }
    acquire(port, manager, control, console);
    manager.disableStreaming();
    serialClose(&port);
    return 0;
}
