// Sits between the device loop and the outputs: per block of device samples it streams the
// selected channels, converted to floats, low-pass filtered and decimated, into a realtime
// buffer, and copies the selected channels into the ring of the GDF saving thread. It owns
// the buffer connection, the stream header, the configuration, the filter and the saving
// writer, and answers the control lines.
//
// Neither output ever holds up the device loop: the buffer requests go out in order on a
// thread of their own (a server that stops answering is reported after two seconds, and
// the stream waits in memory for it), and the files are written on the saving thread (a
// failed write stops the saving, which SAVE STATUS then explains).
//
// Units: samples are the headset's raw integer values, which carry no physical unit. The
// stream holds them as floats ((raw − offset) × slope, with offset 0 and slope 1), at
// fSample / decimation Hz, low-pass filtered at the configured bandwidth in Hz; the GDF
// files hold them unchanged at fSample Hz, physical range equal to the stored range.
// Event samples are counted at the stream's rate.
#ifndef SENDREL_ONLINEDATAMANAGER_H
#define SENDREL_ONLINEDATAMANAGER_H

#include <memory>
#include <string>
#include <vector>

#include "realtime/acquisition/headset/GDF_BackgroundWriter.h"
#include "realtime/acquisition/headset/MultiChannelFilter.h"
#include "realtime/acquisition/headset/OverdueWatch.h"
#include "realtime/buffer/cpp/QzBufferRequest.h"
#include "realtime/buffer/cpp/QzConnection.h"
#include "realtime/buffer/cpp/QzRequestQueue.h"
#include "realtime/buffer/cpp/QzSampleBlock.h"
#include "realtime/acquisition/headset/SignalConfiguration.h"
#include "realtime/acquisition/headset/StringServer.h"
#include "realtime/buffer/src/socketserver.h"

/// GDF type code of a sample type.
template <typename T> struct GDF_TypeOf;
template <> struct GDF_TypeOf<short> { static constexpr uint32_t type = GDF_INT16; };

/// Seconds of samples the saving ring holds.
constexpr int kSavingRingSeconds = 5;

template <typename T, typename S>
class OnlineDataManager : public StringRequestHandler {
public:
    /// fSample: the device's sampling rate in Hz.
    OnlineDataManager(int nStatus, int nCont, float fSample);
    OnlineDataManager(const OnlineDataManager&) = delete;
    OnlineDataManager& operator=(const OnlineDataManager&) = delete;
    ~OnlineDataManager() override;

    /// Serves the buffer from inside the process on TCP port (never on a local socket).
    bool useOwnServer(int port);
    bool connectToServer(const char* host, int port);
    int configureFromFile(const char* name);
    /// Rebuilds the stream filter for the current selection; false (and no filter) when the
    /// configured bandwidth is not above 0. A bandwidth near or above the Nyquist frequency
    /// gives a filter that passes the signal unchanged.
    bool configureStreaming();
    /// Sends the stream header (it starts the stream afresh). False when the buffer refused
    /// it; a server that does not answer within a quarter second is given the benefit of the
    /// doubt, and a refusal that comes later switches streaming off then.
    bool writeHeader();
    bool enableStreaming();
    void disableStreaming() { streamingEnabled = false; }

    /// Room for n device samples of nStatus + nCont values each, to be filled by the caller.
    T* provideBlock(int n);
    bool handleBlock();
    bool configureSaving();

    std::string handleStringRequest(const std::string& line) override;

    /// Once per turn of the device loop: reports a buffer write that has not completed for
    /// two seconds and its completion, takes up refused buffer requests and a recording that
    /// stopped on a failed write. False when samples or events were refused since the last
    /// look, as for a failed block.
    bool watchOutputs();
    /// Waits until the buffer has answered every request sent so far, at most the given time.
    bool waitForBuffer(int milliSeconds);

    bool isStreaming() const { return streamingEnabled; }
    bool isSaving() const { return savingEnabled; }
    SignalConfiguration& getSignalConfiguration() { return signalConf; }

private:
    bool handleStreaming();
    bool handleSaving();
    bool sendToBuffer(QzRequestQueue::Kind kind, const message_t* request, int64_t samples);
    void collectBufferResults();
    void noticeSavingFailure();
    std::string handleStream(const std::string& line, size_t pos);
    std::string handleSave(const std::string& line, size_t pos);
    std::string handleSelect(const std::string& line, size_t pos, bool streaming);
    std::string statusLine(const char* format, int kind);
    bool startSaving();
    void stopSaving();

    GDF_BackgroundWriter<T>* curWriter = nullptr;
    std::unique_ptr<StreamFilter> lpFilter;
    UINT32_T qzType;
    uint32_t gdfType;
    int nStatus, nCont;
    float fSample;
    int nThisBlock = 0;
    std::vector<T> pBlock;
    std::vector<S> auxVec;
    std::vector<float> offset, slope;
    int qzSocket = -1;
    int sampleCounter = 0;
    int skipSamples = 0;
    std::vector<double> gdfPhysMin, gdfPhysMax, gdfDigMin, gdfDigMax;
    std::vector<uint16_t> gdfPhysDimCode;
    std::vector<std::string> statusLabels;
    QzConnection qzConnection;
    QzEventList eventList;
    QzSampleBlock sampleBlock;
    QzBufferRequest headerRequest;
    qz_buffer_server_t* qzServer = nullptr;
    QzRequestQueue requests;
    OverdueWatch bufferWatch{std::chrono::seconds(2)};
    bool headerRefused = false;       // a header was refused since it was last sent
    bool bufferWriteFailed = false;   // samples or events were refused, not yet reported
    std::string savingError;          // why the last recording stopped by itself
    SignalConfiguration signalConf;
    bool savingEnabled = false, streamingEnabled = false;
    std::string curFilename;
    int fileCounter = 0;
};

extern template class OnlineDataManager<short, float>;

#endif
