// Records GDF files off the acquisition thread. The acquisition thread copies each block
// into a ring of samples and sends the new write position (8 bytes) through a local socket
// pair; the saving thread writes the new samples and begins a new file (_1, _2, ...) when
// the current one would pass the size limit. −1 over the pipe stops the thread (its owner
// waits), −2 stops it and the thread destroys the writer itself.
//
// The saving thread never ends by itself while its owner may still address it: a first file
// that cannot be opened stops the writing and the thread waits for its stop message, so a
// stop right after a start can neither wait forever nor leave the writer to nobody.
//
// A write that fails (a full disk, a file-size limit, an I/O error) stops the saving: the
// file keeps its whole records and a header that counts them, one line on standard error
// tells the file, the reason and the records on disk, and the thread goes on taking the
// ring's samples without writing them, so that the acquisition side never waits for it.
//
// Samples are the device's values of type T, written unscaled; ring positions count
// samples since the start of the recording.
#ifndef SENDREL_GDF_BACKGROUNDWRITER_H
#define SENDREL_GDF_BACKGROUNDWRITER_H

#include <atomic>
#include <cstdint>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "realtime/acquisition/headset/GDF_Writer.h"
#include "realtime/buffer/cpp/LocalPipe.h"

/// The runs of ring slots that hold the samples from readPos up to writePos (counts of
/// samples since the start): up to two (first slot, length) pairs, in order.
struct GDF_RingRuns {
    int64_t start[2] = {0, 0};
    int64_t length[2] = {0, 0};
    int count = 0;
};
GDF_RingRuns gdfRingRuns(int64_t readPos, int64_t writePos, int64_t ringSize);

template <typename T>
class GDF_BackgroundWriter {
public:
    /// A writer for nChans channels at fSample Hz and a ring holding `seconds` of samples.
    GDF_BackgroundWriter(int nChans, int fSample, uint32_t type, int seconds);
    GDF_BackgroundWriter(const GDF_BackgroundWriter&) = delete;
    GDF_BackgroundWriter& operator=(const GDF_BackgroundWriter&) = delete;
    virtual ~GDF_BackgroundWriter();

    GDF_Writer& gdf() { return gdfWriter; }

    /// Starts the saving thread on name (less a final ".gdf" in any case when the name is
    /// longer than that). True only when the thread runs and its first file is open.
    bool start(const std::string& name);

    bool checkFreeBlock(int64_t n) const { return rbWritePos.load() - rbReadPos.load() <= rbSize - n; }
    T* getSampleSlot();
    void commitBlock();

    void stopSync();
    /// Hands the writer over to its saving thread, which closes the file and destroys it.
    /// False, with nothing handed over, when the thread is not writing (never started, its
    /// first file failed, or a write failed): the caller then destroys the writer itself.
    bool stopAsync();

    bool isRunning() const { return running.load(); }
    /// Whether a write failed and saving stopped, and the account of it.
    bool hasFailed() const { return failed.load(); }
    std::string getFailure() const;
    bool threadWasStarted() const { return threadStarted; }
    std::string getFilename() const;

    /// Waits, at most the given time, until every saving thread of this sample type has
    /// ended, so that a program that handed recordings over with stopAsync can end without
    /// cutting them short. True when none is left.
    static bool waitForSavingThreads(int milliSeconds);

    /// The size at which a new file is begun (1 GiB unless set).
    void setMaxFileSize(int64_t bytes) { maxFileSize = bytes; }
    int64_t getRingSize() const { return rbSize; }

private:
    static void staticSavingThreadFunction(GDF_BackgroundWriter* writer);
    void savingThreadFunc();
    bool openNextFile(bool first);
    void closeFile();
    void stopOnFailure();
    bool receivePosition(int64_t& value);
    void writeNewSamples(int64_t position);
    void reportFirstFile(bool opened);

    GDF_Writer gdfWriter;
    int nChans;
    std::atomic<bool> running{false};
    std::atomic<bool> failed{false};
    bool threadStarted = false;
    bool threadJoinable = false;      // started and neither detached nor waited for
    bool disposingItself = false;     // the saving thread destroys the writer (after −2)
    std::vector<T> rbData;
    int64_t rbSize;
    std::atomic<int64_t> rbReadPos{0};
    std::atomic<int64_t> rbWritePos{0};
    LocalPipe locPipe;
    std::promise<bool> firstFileOpened;   // the thread's answer to start
    std::thread savingThread;
    int64_t maxFileSize = 0x40000000;
    mutable std::mutex textLock;      // the name (changed at a split) and the failure, read elsewhere
    std::string filename;
    std::string failure;
    size_t lenBasename = 0;
    int fileCounter = 0;
    int64_t fileBytes = 0;
    bool writing = false;             // the saving thread's file is open
    static std::atomic<int> liveSavingThreads;
};

extern template class GDF_BackgroundWriter<short>;

#endif
