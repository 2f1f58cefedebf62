/*
 * Turns blocks of device samples into buffer requests and recordings, and lets text commands
 * change both outputs between blocks. A caller connects to a buffer first, because the header sent
 * by enableStreaming goes through the request queue which that step starts. For each block it
 * fills the memory from provideBlock and calls handleBlock, which takes up earlier failures before
 * it runs whichever outputs are enabled. Control lines change stream settings only while streaming
 * is off, since each start sends a header built from them and resets the counters. The members are
 * shared without a lock, so these calls belong on one thread.
 */
#include "realtime/acquisition/headset/OnlineDataManager.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

const std::string ok = "OK\n";
const std::string unknown = "ERROR: UNKNOWN COMMAND\n";
const std::string malform = "ERROR: MALFORMED COMMAND\n";
const std::string stopFirst = "ERROR: STOP FIRST\n";
const std::string emptyFilename = "ERROR: NO FILENAME SET\n";
const std::string chanOutOfRange = "ERROR: CHANNEL INDEX OUTSIDE HARDWARE LIMITS\n";
const std::string cannotSave = "ERROR: COULD NOT START SAVING\n";

/// Status replies are formatted into 199 bytes; a cut reply keeps its line end.
constexpr size_t kStatusBytes = 199;

/// How long a header waits for its answer before streaming goes on without it, and how long
/// the buffer may take at the end for the requests still queued.
constexpr auto kHeaderAnswerWait = std::chrono::milliseconds(250);
constexpr auto kBufferStopGrace = std::chrono::milliseconds(500);

// The position is taken by value, so looking ahead here does not move the caller's own position in
// the line.
bool nothingFollows(const std::string& line, size_t pos) { return getNextToken(line, pos).empty(); }

/// A recording name from the network: a plain file name in the program's folder (no path
/// separator, no leading dot or dash, no control characters), so a control line can never
/// name a file elsewhere or an option-like or hidden file.
bool isPlainFileName(const std::string& name)
{
    // The test for an empty name comes first because the next ones read name[0]. Refusing a
    // leading dot also refuses "." and "..".
    if (name.empty() || name[0] == '.' || name[0] == '-' || name.size() > 200) return false;
    // The bytes are compared as unsigned: where char is signed, a byte such as 0xC3 from a UTF-8
    // name would be negative, count as less than 0x20 and be refused.
    for (unsigned char c : name)
        if (c == '/' || c < 0x20 || c == 0x7F) return false;
    return true;
}

std::string withoutGdfEnding(const std::string& name)
{
    // A name that is nothing but ".gdf" is kept, so the result is empty only for an empty name.
    // Longer names lose one ending in any letter case: "run.GDF" gives "run", and "a.gdf.gdf"
    // gives "a.gdf".
    if (name.size() <= 4) return name;
    std::string ending = name.substr(name.size() - 4);
    // std::tolower is undefined for negative values other than EOF, hence the cast to unsigned
    // char before the call.
    for (char& c : ending) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ending == ".gdf" ? name.substr(0, name.size() - 4) : name;
}

}  // namespace

template <typename T, typename S>
OnlineDataManager<T, S>::OnlineDataManager(int nStatus, int nCont, float fSample)
    : qzType(QzDataType<S>::type),
      gdfType(GDF_TypeOf<T>::type),
      nStatus(nStatus),
      nCont(nCont),
      fSample(fSample),
      auxVec(nCont),
      offset(nCont, 0.0f),
      slope(nCont, 1.0f),
      sampleBlock(QzDataType<S>::type)
{
    double minimum, maximum;
    const int typeSize = getSizeAndRangeByType(gdfType, minimum, maximum);
    if (typeSize != static_cast<int>(sizeof(T)))
        std::fprintf(stderr, "Warning: GDF type specified in constructor does not match template parameter.\n");
    const int channels = nStatus + nCont;
    // Physical and digital limits start out as the same range, so a stored value and its physical
    // value are equal. The vectors are indexed by device channel, status channels first, and
    // configureSaving picks from them in that layout.
    gdfPhysMin.assign(channels, minimum);
    gdfPhysMax.assign(channels, maximum);
    gdfDigMin.assign(channels, minimum);
    gdfDigMax.assign(channels, maximum);
    gdfPhysDimCode.assign(channels, 0);
    for (int j = 0; j < nStatus; ++j) {
        gdfPhysDimCode[j] = 512;
        statusLabels.push_back("Status_" + std::to_string(j + 1));
    }
}

template <typename T, typename S>
OnlineDataManager<T, S>::~OnlineDataManager()
{
    // Whatever the buffer has not taken by now is lost: say how much.
    const int64_t lost = requests.stop(kBufferStopGrace);
    if (lost > 0)
        std::fprintf(stderr, "%" PRId64 " samples were not streamed: the buffer server did not take them before the end\n",
                     lost);
    // The server may go only after the queue has stopped, because until then the queue's thread
    // can still be handing requests to it.
    if (qzServer) qz_stop_buffer_server(qzServer);
    delete curWriter;   // stops its saving thread first, closing the file
    // Recordings stopped by a control line finish on their own threads: let them close.
    if (!GDF_BackgroundWriter<T>::waitForSavingThreads(10000))
        std::fprintf(stderr, "A GDF saving thread did not finish in time\n");
}

template <typename T, typename S>
bool OnlineDataManager<T, S>::useOwnServer(int port)
{
    // Port 0 would ask for a local socket without a path.
    if (qzSocket != -1 || port <= 0) return false;
    // A failed start leaves qzSocket at -1, so the caller may try again or connect elsewhere.
    qzServer = qz_start_buffer_server(port, nullptr, nullptr, nullptr);
    if (!qzServer) return false;
    // Here 0 stands for the buffer inside this process, while -1 means that none has been chosen.
    // From now on both this method and connectToServer refuse a further call.
    qzSocket = 0;
    return requests.start(qzSocket);
}

template <typename T, typename S>
bool OnlineDataManager<T, S>::connectToServer(const char* host, int port)
{
    if (qzSocket != -1) return false;
    if (!qzConnection.connectTcp(host, port)) return false;
    qzSocket = qzConnection.getSocket();
    return requests.start(qzSocket);
}

template <typename T, typename S>
int OnlineDataManager<T, S>::configureFromFile(const char* name)
{
    return signalConf.parseFile(name);
}

template <typename T, typename S>
bool OnlineDataManager<T, S>::configureStreaming()
{
    // The old filter goes first, so a refused bandwidth leaves no filter at all rather than one
    // made for other settings or another channel count.
    lpFilter.reset();
    const int order = signalConf.getOrder();
    const int channels = signalConf.getStreamingSelection().getSize();
    // An order below 1 or an empty selection is a valid setup without a filter, not an error;
    // handleStreaming then copies the samples it keeps unfiltered.
    if (order < 1 || channels < 1) return true;
    auto filter = std::make_unique<StreamFilter>(channels, order);
    // The cut-off is given as a fraction of the Nyquist frequency: 32 Hz at a device rate of 256
    // Hz gives 32 / 128 = 0.25. The device rate counts here, not the decimated one, because the
    // filter runs before samples are dropped.
    const double cutoff = signalConf.getBandwidth() / (fSample / 2.0);
    if (!filter->setButterLP(cutoff)) {
        std::fprintf(stderr, "Filter bandwidth %g Hz is not between 0 and %g Hz\n", signalConf.getBandwidth(),
                     fSample / 2.0);
        return false;
    }
    lpFilter = std::move(filter);
    return true;
}

template <typename T, typename S>
bool OnlineDataManager<T, S>::writeHeader()
{
    const ChannelSelection& selection = signalConf.getStreamingSelection();
    std::string labels;
    // Each label ends with a zero byte that labels.size() counts, so "Fz" and "Cz" make a chunk of
    // six bytes. The labels follow the selection order, which is also the channel order within
    // each streamed sample.
    for (int i = 0; i < selection.getSize(); ++i) {
        labels += selection.getLabel(i);
        labels += '\0';
    }
    // The header announces the rate after decimation: 256 Hz with a downsampling of 4 becomes 64
    // Hz.
    const bool built = headerRequest.prepPutHeader(selection.getSize(), qzType, fSample / signalConf.getDownsampling())
                       && (labels.empty() || headerRequest.prepPutHeaderAddChunk(1, labels.size(), labels.data()));
    if (!built || !requests.submit(QzRequestQueue::Header, *headerRequest.out(), 0)) {
        std::fprintf(stderr, "Could not write header to Quazel buffer\n.");
        return false;
    }
    // Event positions and the decimation phase start over with the stream, so the first device
    // sample after a header is also the first one sent.
    sampleCounter = 0;
    skipSamples = 0;
    // A server that answers at once has its answer taken here, so that a refused header
    // leaves streaming off; a later refusal switches it off when it comes.
    headerRefused = false;
    requests.waitIdle(kHeaderAnswerWait);
    collectBufferResults();
    return !headerRefused;
}

template <typename T, typename S>
bool OnlineDataManager<T, S>::sendToBuffer(QzRequestQueue::Kind kind, const message_t* request, int64_t samples)
{
    if (requests.submit(kind, *request, samples)) return true;
    // The server has taken nothing for so long that the queue is full: the stream ends here
    // (what is queued still goes out in order), saving goes on.
    std::fprintf(stderr,
                 "Streaming stopped: the buffer server has not taken the last %zu MiB of the stream; "
                 "STREAM START begins it afresh\n",
                 QzRequestQueue::kDefaultMaxBytes >> 20);
    streamingEnabled = false;
    return false;
}

template <typename T, typename S>
void OnlineDataManager<T, S>::collectBufferResults()
{
    QzRequestQueue::Kind kind;
    // Several requests may have failed since the last look, so the failures are taken until none
    // is left. A refused header only switches streaming off, while refused samples or events raise
    // a flag that makes the next handleBlock or watchOutputs return false once.
    while (requests.takeFailure(kind)) {
        if (kind == QzRequestQueue::Header) {
            std::fprintf(stderr, "Could not write header to Quazel buffer\n.");
            headerRefused = true;
            streamingEnabled = false;
        } else {
            std::fprintf(stderr, kind == QzRequestQueue::Events ? "Could not write events to Quazel buffer.\n"
                                                                : "Could not write samples to Quazel buffer.\n");
            bufferWriteFailed = true;
        }
    }
}

template <typename T, typename S>
bool OnlineDataManager<T, S>::watchOutputs()
{
    noticeSavingFailure();
    const OverdueWatch::Clock::time_point now = OverdueWatch::Clock::now();
    OverdueWatch::Clock::time_point since;
    const bool busy = requests.busySince(since);
    // With a write pending since second 0, a look at 1.9 s reports nothing and the first look from
    // 2 s on reports it overdue. Once it has completed, the next look reports that a single time,
    // with the seconds counted from the start of the wait.
    switch (bufferWatch.update(busy, since, now)) {
    case OverdueWatch::Overdue:
        std::fprintf(stderr, "The buffer server has not completed a write for 2 s; the stream waits for it in order\n");
        break;
    case OverdueWatch::Arrived:
        std::fprintf(stderr, "The buffer server completed the write after %.1f s\n",
                     bufferWatch.secondsSinceOverdueWait(now));
        break;
    case OverdueWatch::None: break;
    }
    collectBufferResults();
    // This local flag hides the reply text of the same name. The member is cleared after it is
    // read, so each refusal is reported to the caller just once.
    const bool ok = !bufferWriteFailed;
    bufferWriteFailed = false;
    return ok;
}

template <typename T, typename S>
bool OnlineDataManager<T, S>::waitForBuffer(int milliSeconds)
{
    return requests.waitIdle(std::chrono::milliseconds(milliSeconds));
}

template <typename T, typename S>
void OnlineDataManager<T, S>::noticeSavingFailure()
{
    if (!curWriter || !curWriter->hasFailed()) return;
    // The reason is copied before stopSaving, which gives the writer up and may delete it.
    savingError = curWriter->getFailure();   // the saving thread has printed it
    savingEnabled = false;
    stopSaving();
}

template <typename T, typename S>
bool OnlineDataManager<T, S>::enableStreaming()
{
    // Streaming that is already on is left alone: a second header would start the stream afresh in
    // the middle of a run.
    if (!streamingEnabled && writeHeader()) streamingEnabled = true;
    return streamingEnabled;
}

template <typename T, typename S>
T* OnlineDataManager<T, S>::provideBlock(int n)
{
    const size_t needed = static_cast<size_t>(n) * (nStatus + nCont);
    // The memory grows but never shrinks, so nThisBlock and not the vector's size tells how many
    // samples are valid. Growing can move the data, so a pointer from an earlier call must not be
    // kept.
    if (pBlock.size() < needed) pBlock.resize(needed);
    nThisBlock = n;
    // Events belong to one block: they have to be added after this call and before handleBlock.
    eventList.clear();
    return pBlock.data();
}

template <typename T, typename S>
bool OnlineDataManager<T, S>::handleBlock()
{
    collectBufferResults();
    // A refusal noted since the last look fails this block before any of it is streamed or saved.
    if (bufferWriteFailed) {
        bufferWriteFailed = false;
        return false;
    }
    noticeSavingFailure();
    if (streamingEnabled && !handleStreaming()) return false;
    if (savingEnabled && !handleSaving()) return false;
    return true;
}

template <typename T, typename S>
bool OnlineDataManager<T, S>::handleStreaming()
{
    const int downSample = signalConf.getDownsampling();
    if (eventList.count() > 0) {
        // The counter still holds the number of device samples before this block, which is why the
        // events are converted before it is advanced.
        eventList.transform(sampleCounter, downSample);
        // A full queue has just switched streaming off. The block still counts as handled, so that
        // saving can go on.
        if (!sendToBuffer(QzRequestQueue::Events, eventList.asRequest(), 0)) return true;
    }
    sampleCounter += nThisBlock;

    const ChannelSelection& selection = signalConf.getStreamingSelection();
    const int channels = selection.getSize();
    if (channels == 0) return true;

    // Counts the samples this block will yield; skipSamples is how many to pass over before the
    // next one kept. With a downsampling of 8, 20 samples and nothing to skip, (8 + 20 - 1 - 0) /
    // 8 = 3: samples 0, 8 and 16. That leaves skipSamples at 4, so the next block yields (27 - 4)
    // / 8 = 2: samples 4 and 12. The loop below must keep to the same count, or it would write
    // past the matrix.
    const int nOut = (downSample + nThisBlock - 1 - skipSamples) / downSample;
    S* out = nOut > 0 ? static_cast<S*>(sampleBlock.getMatrix(channels, nOut)) : nullptr;
    if (nOut > 0 && !out) {
        std::fprintf(stderr, "Could not write samples to Quazel buffer.\n");
        return false;
    }
    const int stride = nStatus + nCont;
    int row = 0;
    for (int i = 0; i < nThisBlock; ++i) {
        // Status channels come first in each device sample and are not streamed, so the pointer
        // starts behind them and selection indices count from the first signal channel.
        const T* sample = pBlock.data() + static_cast<size_t>(i) * stride + nStatus;
        for (int k = 0; k < channels; ++k) {
            const int c = selection.getIndex(k);
            // Here k is the place in the stream and c the device channel. Offset and slope belong
            // to the device channel, so they stay right whatever the selection.
            auxVec[k] = (static_cast<S>(sample[c]) - offset[c]) * slope[c];
        }
        // The filter has to see every device sample, including those that are dropped. Its cut-off
        // was set for the full rate, and filtering after the decimation could no longer remove the
        // frequencies that had folded down.
        if (lpFilter) {
            if (skipSamples == 0)
                lpFilter->process(out + static_cast<size_t>(row++) * channels, auxVec.data());
            else
                lpFilter->process(auxVec.data());   // only the state advances
        } else if (skipSamples == 0) {
            std::memcpy(out + static_cast<size_t>(row++) * channels, auxVec.data(), channels * sizeof(S));
        }
        // After a kept sample the counter goes from 0 to -1 and is set to downSample - 1, the
        // number of samples to pass over. It lives on between blocks, so the spacing stays even
        // across their borders.
        if (--skipSamples < 0) skipSamples = downSample - 1;
    }
    // A block that yields no output sample sends nothing: no sample reaches the buffer twice.
    if (nOut == 0) return true;
    // The result is ignored on purpose: a full queue ends the stream, not the block, and saving
    // still follows.
    sendToBuffer(QzRequestQueue::Samples, sampleBlock.asRequest(), nOut);
    return true;
}

template <typename T, typename S>
bool OnlineDataManager<T, S>::handleSaving()
{
    if (!curWriter) return false;
    // Room for the whole block is checked once beforehand, so the loop can take its slots without
    // testing each one, and no block is saved in part.
    if (!curWriter->checkFreeBlock(nThisBlock)) {
        std::fprintf(stderr, "Error: saving thread does not keep up with load\n");
        return false;
    }
    const ChannelSelection& selection = signalConf.getSavingSelection();
    const int stride = nStatus + nCont;
    for (int i = 0; i < nThisBlock; ++i) {
        const T* sample = pBlock.data() + static_cast<size_t>(i) * stride;
        T* slot = curWriter->getSampleSlot();
        for (int j = 0; j < nStatus; ++j) slot[j] = sample[j];
        for (int k = 0; k < selection.getSize(); ++k) slot[nStatus + k] = sample[nStatus + selection.getIndex(k)];
    }
    // The samples are handed over together, after every slot of the block has been filled.
    curWriter->commitBlock();
    return true;
}

template <typename T, typename S>
bool OnlineDataManager<T, S>::configureSaving()
{
    const ChannelSelection& selection = signalConf.getSavingSelection();
    const int channels = nStatus + selection.getSize();
    if (channels == 0) return false;
    // The writer is built and labelled completely before it replaces the old one. Its channels are
    // the status channels followed by the selected ones, the same layout in which handleSaving
    // fills each slot.
    auto* writer = new GDF_BackgroundWriter<T>(channels, static_cast<int>(fSample), gdfType, kSavingRingSeconds);
    for (int j = 0; j < nStatus; ++j) {
        writer->gdf().setLabel(j, statusLabels[j]);
        writer->gdf().setPhysicalLimits(j, gdfPhysMin[j], gdfPhysMax[j]);
        writer->gdf().setDigitalLimits(j, gdfDigMin[j], gdfDigMax[j]);
        writer->gdf().setPhysDimCode(j, gdfPhysDimCode[j]);
    }
    for (int k = 0; k < selection.getSize(); ++k) {
        const int device = nStatus + selection.getIndex(k);
        writer->gdf().setLabel(nStatus + k, selection.getLabel(k));
        writer->gdf().setPhysicalLimits(nStatus + k, gdfPhysMin[device], gdfPhysMax[device]);
        writer->gdf().setDigitalLimits(nStatus + k, gdfDigMin[device], gdfDigMax[device]);
        writer->gdf().setPhysDimCode(nStatus + k, gdfPhysDimCode[device]);
    }
    delete curWriter;
    curWriter = writer;
    return true;
}

template <typename T, typename S>
bool OnlineDataManager<T, S>::startSaving()
{
    // The first recording uses the name as it was given and later ones are numbered: "run.gdf" is
    // followed by "run_S1" and "run_S2". The counter advances only after a successful start, so a
    // failed one tries the same name again.
    const std::string name =
        fileCounter == 0 ? curFilename : withoutGdfEnding(curFilename) + "_S" + std::to_string(fileCounter);
    if (curWriter->start(name)) return true;
    // The file could not be made or the thread not started: nothing is being recorded.
    delete curWriter;
    curWriter = nullptr;
    return false;
}

template <typename T, typename S>
void OnlineDataManager<T, S>::stopSaving()
{
    // A writing thread closes the file and disposes of the writer; any other is ended here.
    if (curWriter && !curWriter->stopAsync()) delete curWriter;
    curWriter = nullptr;
}

template <typename T, typename S>
std::string OnlineDataManager<T, S>::statusLine(const char* format, int kind)
{
    const bool saving = savingEnabled && curWriter && curWriter->isRunning();
    const std::string savingTo = saving ? curWriter->getFilename() : "";
    const int numSaved = signalConf.getSavingSelection().getSize();
    const int numStreamed = signalConf.getStreamingSelection().getSize();
    char text[kStatusBytes];
    // The kind chooses the argument list, so it has to match the conversions in the format string
    // by order and type: 0 is the full status, 1 the stream's and 2 the saving's.
    if (kind == 0)
        std::snprintf(text, sizeof text, format, nCont, numSaved, numStreamed, saving ? "true" : "false",
                      savingTo.c_str(), signalConf.getDownsampling(), signalConf.getBandwidth(), signalConf.getOrder());
    else if (kind == 1)
        std::snprintf(text, sizeof text, format, nCont, numStreamed, signalConf.getDownsampling(),
                      signalConf.getBandwidth(), signalConf.getOrder());
    else
        std::snprintf(text, sizeof text, format, nCont, numSaved, saving ? "true" : "false", savingTo.c_str());
    std::string reply(text);
    // A reply without its line end was already cut and has no room for a reason.
    if (reply.back() == '\n' && kind == 2 && !savingError.empty()) {
        // A recording that stopped by itself: why, until saving starts again.
        reply.pop_back();
        reply += " error=\"" + savingError + "\"\n";
    }
    // A formatted reply that was cut holds 198 characters, and the last one gives way to the line
    // end. An appended reason can also exceed the limit: 150 characters plus 100 more are cut back
    // to 198, line end included.
    if (reply.back() != '\n' || reply.size() >= sizeof text) {   // cut: keep the line end
        reply.resize(std::min(reply.size(), sizeof text - 1));
        reply.back() = '\n';
    }
    return reply;
}

template <typename T, typename S>
std::string OnlineDataManager<T, S>::handleSelect(const std::string& line, size_t pos, bool streaming)
{
    // Changing a selection during a run would put the data at odds with the channels already
    // announced in the stream header or the file.
    if (streaming ? streamingEnabled : savingEnabled) return stopFirst;
    const std::string rest = line.substr(pos);
    // The line is parsed into a local selection, so a refused one leaves the current selection as
    // it was.
    ChannelSelection selection;
    bool outOfRange = false;
    if (!selection.parseString(static_cast<int>(rest.size()), rest.c_str(), &outOfRange))
        return outOfRange ? chanOutOfRange : malform;
    // Indices count from 0, so nCont - 1 is the highest one the device has.
    if (selection.getMaxIndex() >= nCont) return chanOutOfRange;
    if (streaming) {
        signalConf.setStreamingSelection(selection);
        configureStreaming();   // the filter follows the selection's channel count
    } else {
        signalConf.setSavingSelection(selection);
    }
    return ok;
}

template <typename T, typename S>
std::string OnlineDataManager<T, S>::handleStream(const std::string& line, size_t pos)
{
    const std::string t2 = getNextToken(line, pos);
    if (t2 == "START") {
        if (!nothingFollows(line, pos)) return malform;
        if (!streamingEnabled) enableStreaming();
        return ok;
    }
    if (t2 == "STOP") {
        if (!nothingFollows(line, pos)) return malform;
        disableStreaming();
        return ok;
    }
    if (t2 == "SELECT") return handleSelect(line, pos, true);
    if (t2 == "FILTER") {
        if (streamingEnabled) return stopFirst;
        double bandwidth;
        int order, downSample;
        // The three declarations are evaluated from left to right, each moving the position on, so
        // the order on the line is bandwidth, order, downsampling. All of them are checked before
        // any setting changes.
        const std::string bw = getNextToken(line, pos), ord = getNextToken(line, pos), ds = getNextToken(line, pos);
        if (!convertToDouble(bw, bandwidth) || bandwidth < 0 || !convertToInt(ord, order) || order < 0
            || !convertToInt(ds, downSample) || downSample < 1 || !nothingFollows(line, pos))
            return malform;
        // A filter of order 1 or more needs a cut-off above 0; larger orders than the filter
        // takes would make it refuse to run.
        if (bandwidth < fSample / 2.0 && order >= 1 && (bandwidth == 0 || order > kMaxFilterOrder)) return malform;
        signalConf.setDownsampling(downSample);
        // At 256 Hz, "40 4 2" sets a fourth-order filter at 40 Hz. With "200 4 2" the bandwidth is
        // not below 128 Hz, so the order becomes 0: the stream is decimated but not filtered, and
        // the stored bandwidth keeps its old value.
        if (bandwidth < fSample / 2.0) {
            signalConf.setBandwidth(bandwidth);
            signalConf.setOrder(order);
        } else {
            signalConf.setOrder(0);
        }
        configureStreaming();
        return ok;
    }
    if (t2 == "STATUS")
        return statusLine("numacquired=%d numstreamed=%d downsample=%d bandwidth=%f bworder=%d\n", 1);
    return unknown;
}

template <typename T, typename S>
std::string OnlineDataManager<T, S>::handleSave(const std::string& line, size_t pos)
{
    const std::string t2 = getNextToken(line, pos);
    if (t2 == "START") {
        if (!nothingFollows(line, pos)) return malform;
        if (savingEnabled) return ok;
        if (curFilename.empty()) return emptyFilename;
        // A writer is already there only if configureSaving was called beforehand; a stopped
        // recording or a failed start leaves none.
        const bool madeWriter = !curWriter;
        if (madeWriter && !configureSaving()) return cannotSave;
        if (madeWriter) std::printf("Reconfigured saving\n");
        if (!startSaving()) return cannotSave;
        ++fileCounter;
        savingEnabled = true;
        // The reason for an earlier failure stays in the saving status until a new recording has
        // really started.
        savingError.clear();
        return ok;
    }
    if (t2 == "STOP") {
        if (!nothingFollows(line, pos)) return malform;
        if (savingEnabled) {
            // The flag is cleared along with the writer, since handleSaving reports a failure when
            // saving is enabled without one.
            savingEnabled = false;
            stopSaving();
        }
        return ok;
    }
    if (t2 == "SELECT") return handleSelect(line, pos, false);
    if (t2 == "FILE") {
        if (savingEnabled) return stopFirst;
        const std::string name = getNextToken(line, pos);
        if (!nothingFollows(line, pos)) return malform;
        // An empty name is accepted and clears the current one, after which SAVE START answers
        // that no filename is set.
        if (!name.empty() && !isPlainFileName(name)) return malform;
        curFilename = name;
        fileCounter = 0;
        return ok;
    }
    if (t2 == "STATUS") return statusLine("numacquired=%d numsaved=%d saving=%s savingto=\"%s\"\n", 2);
    return unknown;
}

template <typename T, typename S>
std::string OnlineDataManager<T, S>::handleStringRequest(const std::string& line)
{
    noticeSavingFailure();   // the status answers see a recording that stopped by itself
    size_t pos = 0;
    const std::string t1 = getNextToken(line, pos);
    // An empty line is answered with OK and changes nothing. Commands are matched exactly, so
    // "stream" in small letters is unknown.
    if (t1.empty()) return ok;
    if (t1 == "STATUS")
        return statusLine("numacquired=%d numsaved=%d numstreamed=%d saving=%s savingto=\"%s\" downsample=%d "
                          "bandwidth=%f bworder=%d\n",
                          0);
    if (t1 == "STREAM") return handleStream(line, pos);
    if (t1 == "SAVE") return handleSave(line, pos);
    return unknown;
}

// The method bodies are visible only in this file, so each pair of types in use needs its own
// instantiation here, along with a GDF_TypeOf entry for its sample type.
template class OnlineDataManager<short, float>;
