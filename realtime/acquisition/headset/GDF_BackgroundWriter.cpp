/*
 * Saves acquired samples to GDF files on a separate thread, so that disk delays do not hold up
 * acquisition. Both sides share a ring buffer addressed by running sample positions, and a pipe
 * carries 64-bit messages: a non-negative value is the position up to which samples are ready, a
 * negative one ends the thread. After start, the caller fills slots from getSampleSlot and
 * announces them with commitBlock. stopSync waits for the thread, whereas stopAsync hands it the
 * object to delete. A new numbered file is begun when the next block would exceed the size limit.
 */
#include "realtime/acquisition/headset/GDF_BackgroundWriter.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <system_error>

// Splits the positions from readPos up to, but not including, writePos into contiguous pieces of
// the ring. Example: ring size 10, read 8, write 13 gives slots 8 to 9 and then 0 to 2. The span
// must not exceed ringSize; writeNewSamples drops older samples first to keep to that.
GDF_RingRuns gdfRingRuns(int64_t readPos, int64_t writePos, int64_t ringSize)
{
    GDF_RingRuns runs;
    const int64_t n = writePos - readPos;
    if (n <= 0 || ringSize <= 0) return runs;   // nothing new: never re-read old slots
    const int64_t first = readPos % ringSize;
    if (first + n <= ringSize) {
        runs.start[0] = first;
        runs.length[0] = n;
        runs.count = 1;
    } else {
        runs.start[0] = first;
        runs.length[0] = ringSize - first;
        runs.start[1] = 0;
        runs.length[1] = n - (ringSize - first);
        runs.count = 2;
    }
    return runs;
}

template <typename T>
GDF_BackgroundWriter<T>::GDF_BackgroundWriter(int nChans, int fSample, uint32_t type, int seconds)
    : gdfWriter(nChans, fSample, type), nChans(nChans > 0 ? nChans : 0)
{
    // Widened before multiplying, so the product is not limited to the range of int. At least one
    // slot is kept because positions are taken modulo rbSize.
    const int64_t samples = static_cast<int64_t>(seconds) * fSample;
    rbSize = samples > 0 ? samples : 1;
    rbData.assign(static_cast<size_t>(rbSize) * this->nChans, T());
}

// When the saving thread deletes the object itself, it must not try to join itself. Otherwise the
// thread has to be joined here, since destroying a joinable std::thread terminates the program.
template <typename T>
GDF_BackgroundWriter<T>::~GDF_BackgroundWriter()
{
    if (!disposingItself) stopSync();
    threadStarted = false;
}

// Returns a copy made under the lock, because the saving thread rewrites the name at each file
// change.
template <typename T>
std::string GDF_BackgroundWriter<T>::getFilename() const
{
    std::lock_guard<std::mutex> hold(textLock);
    return filename;
}

template <typename T>
std::string GDF_BackgroundWriter<T>::getFailure() const
{
    std::lock_guard<std::mutex> hold(textLock);
    return failure;
}

template <typename T>
bool GDF_BackgroundWriter<T>::start(const std::string& name)
{
    if (threadStarted) return false;   // one recording per writer
    std::string base = name;
    // Removes the extension in any letter case, since openNextFile appends its own: "run.GDF"
    // becomes "run", then "run.gdf" and "run_1.gdf".
    if (name.size() > 4) {
        std::string ending = name.substr(name.size() - 4);
        for (char& c : ending) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ending == ".gdf") base.resize(name.size() - 4);
    }
    {
        std::lock_guard<std::mutex> hold(textLock);
        filename = base;
        lenBasename = base.size();
    }
    fileCounter = 0;

    std::future<bool> opened = firstFileOpened.get_future();
    if (locPipe.isOpen()) {
        try {
            // Counted before the thread exists, so waitForSavingThreads cannot miss one that is
            // just starting; undone below if the launch throws.
            liveSavingThreads.fetch_add(1);
            savingThread = std::thread(staticSavingThreadFunction, this);
            threadStarted = true;
            threadJoinable = true;
        } catch (const std::system_error&) {
            liveSavingThreads.fetch_sub(1);
        }
    }
    if (!threadStarted) {
        std::fprintf(stderr, "Could not spawn GDF saving thread.\n");
        return false;
    }
    // Blocks until the saving thread has tried to open the first file. After a false result from
    // here the thread is still alive, reading the pipe, and still needs stopSync or the
    // destructor.
    return opened.get();
}

// Reserves the next slot without checking for room, which is left to the caller. The position
// advances before the slot is filled; the saving thread goes by the positions sent through the
// pipe, so commitBlock must come after the data is in place.
template <typename T>
T* GDF_BackgroundWriter<T>::getSampleSlot()
{
    const int64_t position = rbWritePos.load(std::memory_order_relaxed);
    T* slot = rbData.data() + static_cast<size_t>(position % rbSize) * nChans;
    rbWritePos.store(position + 1, std::memory_order_release);
    return slot;
}

template <typename T>
void GDF_BackgroundWriter<T>::commitBlock()
{
    // Sends the absolute position, not a count, so one message covers all samples taken since the
    // previous one.
    const int64_t position = rbWritePos.load();
    if (locPipe.write(sizeof position, &position) != static_cast<ssize_t>(sizeof position))
        std::fprintf(stderr, "GDF_BackgroundWriter.commitBlock: Error when writing to pipe.\n");
}

template <typename T>
void GDF_BackgroundWriter<T>::stopSync()
{
    // Decided by whether the thread was started, not by whether it has opened its file
    // yet: a thread that is still opening (or failed to) reads the stop all the same.
    if (!threadJoinable) return;
    // The pipe keeps its order, so blocks committed before the stop are handled before the thread
    // ends.
    const int64_t stop = -1;
    locPipe.write(sizeof stop, &stop);
    savingThread.join();
    threadJoinable = false;
}

template <typename T>
bool GDF_BackgroundWriter<T>::stopAsync()
{
    // Refused once saving has failed or ended; the caller then keeps ownership. After a true
    // result the object belongs to the thread and must be neither used nor deleted by the caller.
    if (!running.load() || !threadJoinable) return false;
    savingThread.detach();
    threadJoinable = false;
    const int64_t stop = -2;
    // The last touch of this object on the calling side: the thread may destroy it as soon
    // as the message arrives.
    locPipe.write(sizeof stop, &stop);
    return true;
}

// Static, so that a thread can still decrement it after deleting its writer. Writers of the same
// sample type share it.
template <typename T>
std::atomic<int> GDF_BackgroundWriter<T>::liveSavingThreads{0};

template <typename T>
void GDF_BackgroundWriter<T>::staticSavingThreadFunction(GDF_BackgroundWriter* writer)
{
    if (writer) writer->savingThreadFunc();
    liveSavingThreads.fetch_sub(1);   // the writer may be gone: only the static count is touched
}

template <typename T>
bool GDF_BackgroundWriter<T>::waitForSavingThreads(int milliSeconds)
{
    // Counts sleeps of at least one millisecond rather than reading a clock, so the real wait can
    // exceed the limit. With 0 it only tests the current state.
    for (int waited = 0; liveSavingThreads.load() > 0; ++waited) {
        if (waited >= milliSeconds) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

template <typename T>
bool GDF_BackgroundWriter<T>::openNextFile(bool first)
{
    std::string name;
    {
        std::lock_guard<std::mutex> hold(textLock);
        // Cuts the previous ending off first, so that "run_1.gdf" is followed by "run_2.gdf" and
        // endings do not pile up.
        filename.resize(lenBasename);
        if (fileCounter == 0) {
            filename += ".gdf";
        } else {
            char ending[32];
            std::snprintf(ending, sizeof ending, "_%i.gdf", fileCounter);
            filename += ending;
        }
        name = filename;
    }
    // A recording never replaces an existing file.
    if (!gdfWriter.createAndWriteHeader(name, true)) {
        // The first file's failure is the answer to start; a later one stops the saving.
        if (first)
            std::fprintf(stderr, "Could not open GDF file %s for writing\n", name.c_str());
        return false;
    }
    // The size count restarts with the headers, which also count towards the limit.
    fileBytes = kGdfFixedHeaderSize + kGdfChannelHeaderSize * static_cast<int64_t>(nChans);
    return true;
}

// A failing close clears writing through stopOnFailure, so callers that go on afterwards must test
// writing again.
template <typename T>
void GDF_BackgroundWriter<T>::closeFile()
{
    if (gdfWriter.isOpen() && !gdfWriter.close()) stopOnFailure();
}

// Ends the writing but not the thread, which keeps reading the pipe and releasing ring space until
// a stop message arrives.
template <typename T>
void GDF_BackgroundWriter<T>::stopOnFailure()
{
    std::string text;
    {
        std::lock_guard<std::mutex> hold(textLock);
        failure = text = gdfWriter.getFailure();
    }
    std::fprintf(stderr, "Saving stopped: %s\n", text.c_str());
    writing = false;
    running.store(false);
    failed.store(true);
}

template <typename T>
bool GDF_BackgroundWriter<T>::receivePosition(int64_t& value)
{
    char* bytes = reinterpret_cast<char*>(&value);
    size_t got = 0;
    // A read may deliver only part of the eight bytes, so the rest is collected in further rounds.
    // An interrupted read is repeated; end of pipe or another error gives false.
    while (got < sizeof value) {
        const ssize_t n = locPipe.read(sizeof value - got, bytes + got);
        if (n > 0) {
            got += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return false;
        }
    }
    return true;
}

template <typename T>
void GDF_BackgroundWriter<T>::writeNewSamples(int64_t position)
{
    const int64_t readPos = rbReadPos.load(std::memory_order_relaxed);
    const int64_t count = position - readPos;
    if (count <= 0) return;
    if (count > rbSize) {
        // Cannot happen while the acquisition side checks for room; the older samples are gone.
        std::fprintf(stderr, "GDF_BackgroundWriter: %" PRId64 " samples were overwritten before saving\n",
                     count - rbSize);
        rbReadPos.store(position - rbSize, std::memory_order_release);
        // Recurses once at most: the span is now exactly rbSize.
        writeNewSamples(position);
        return;
    }
    const int64_t bytes = count * nChans * static_cast<int64_t>(sizeof(T));
    // Checked before writing, so a block is not split between files; one larger than the limit
    // goes whole into a new file.
    if (fileBytes + bytes > maxFileSize) {
        closeFile();
        ++fileCounter;
        if (writing && !openNextFile(false)) stopOnFailure();
        if (!writing) {   // this block is not written, and the ring is not held up
            rbReadPos.store(position, std::memory_order_release);
            return;
        }
    }
    const GDF_RingRuns runs = gdfRingRuns(readPos, position, rbSize);
    for (int r = 0; r < runs.count && !gdfWriter.hasFailed(); ++r)
        gdfWriter.addSamples(runs.length[r], rbData.data() + static_cast<size_t>(runs.start[r]) * nChans);
    fileBytes += bytes;
    // Published only after the samples were handed to gdfWriter, because the acquisition side may
    // reuse the slots from then on.
    rbReadPos.store(position, std::memory_order_release);
    if (gdfWriter.hasFailed()) stopOnFailure();
}

template <typename T>
void GDF_BackgroundWriter<T>::savingThreadFunc()
{
    writing = openNextFile(true);
    // Set before the promise is fulfilled, so that stopAsync called right after start sees the
    // proper state.
    running.store(writing);
    firstFileOpened.set_value(writing);

    for (;;) {
        int64_t message = 0;
        if (!receivePosition(message)) {
            std::fprintf(stderr, "Unexpected error in pipe communication\n");
            closeFile();
            running.store(false);
            return;
        }
        if (message >= 0) {
            if (writing)
                writeNewSamples(message);
            else
                rbReadPos.store(message, std::memory_order_release);   // taken, not written
            continue;
        }
        closeFile();
        writing = false;
        // On -2 the thread has been detached and owns the object. The flag keeps the destructor
        // from joining, and nothing of the object may be touched after the delete. Other negative
        // values leave it to the thread that joins.
        if (message == -2) {
            std::printf("Stopping GDF writing and killing myself...\n");
            std::fflush(stdout);
            disposingItself = true;
            delete this;
            return;
        }
        std::printf("\nSaving thread received %" PRId64 " - exiting...\n", message);
        std::fflush(stdout);
        running.store(false);
        return;
    }
}

// The member definitions are in this source file, so a further sample type needs its own
// instantiation here to link.
template class GDF_BackgroundWriter<short>;
