// What the user chooses about the signal: which headset channels are streamed and saved
// under which labels, the decimation factor and the stream's low-pass filter. Filled from a
// small text file at start-up and changed later by control lines.
#ifndef SENDREL_SIGNALCONFIGURATION_H
#define SENDREL_SIGNALCONFIGURATION_H

#include <string>
#include <vector>

/// Continuous channels of the headset; channel numbers beyond it select nothing real.
constexpr int kHeadsetChannels = 7;

/// Highest Butterworth order that the stream filter accepts.
constexpr int kMaxFilterOrder = 8;

/// Selected device channels (0-based) and their labels, in the order given.
class ChannelSelection {
public:
    void clear();
    void add(int index, const std::string& label);
    int getSize() const { return static_cast<int>(index_.size()); }
    int getIndex(int i) const { return index_[i]; }
    const std::string& getLabel(int i) const { return label_[i]; }
    /// The largest index, -1 for an empty selection.
    int getMaxIndex() const;

    /// Replaces the selection with the entries of a text such as `1=Fp1 3="F 3"`; false when
    /// the text is malformed or names a channel beyond the headset's (the selection then
    /// holds the entries read before the error). outOfRange, when given, tells whether the
    /// failure was a channel beyond the headset's.
    bool parseString(int len, const char* text, bool* outOfRange = nullptr);

private:
    std::vector<int> index_;
    std::vector<std::string> label_;
};

/// One token of a configuration line and the character that ended it: ',' or '=' when one
/// of those followed, ' ' when only whitespace separated it from the next token, 0 at the end.
struct TokenAndSep {
    std::string text;
    char separator = 0;

    bool equals(const char* word) const;
    bool isNumber() const { return !text.empty() && text[0] >= '0' && text[0] <= '9'; }
};

/// Splits one line (at most len characters, up to a zero byte or a line feed) into tokens;
/// false for a malformed line. An empty line yields no tokens.
bool tokenizeString(int len, const char* text, std::vector<TokenAndSep>& tokens);

/// True and the value when the whole text is a number; false and the value untouched when
/// the text is empty or has characters left over.
bool convertToDouble(const std::string& text, double& value);
bool convertToInt(const std::string& text, int& value);

class SignalConfiguration {
public:
    /// Reads the file into the record: 0 for a good file, the number of bad lines otherwise
    /// (each reported on standard error), -1 when the file cannot be opened.
    int parseFile(const char* filename);

    /// The stream's decimation factor, the filter's order and its cut-off frequency in Hz.
    int getDownsampling() const { return downSample; }
    void setDownsampling(int ds) { downSample = ds; }
    int getOrder() const { return order; }
    void setOrder(int o) { order = o; }
    double getBandwidth() const { return bandwidth; }
    void setBandwidth(double bw) { bandwidth = bw; }
    /// The sampling rate the file gives, in Hz; the refresh values are kept as read.
    double getSampleRate() const { return sampleRate; }
    int getBatteryRefresh() const { return batteryRefresh; }
    int getStatusRefresh() const { return statusRefresh; }
    bool getSplitTrigger() const { return splitTrigger; }
    const std::string& getLowTriggerName() const { return lowTriggerName; }
    const std::string& getHighTriggerName() const { return highTriggerName; }
    int getMaxChanSave() const { return maxChanSave; }
    int getMaxChanStream() const { return maxChanStream; }
    const ChannelSelection& getSavingSelection() const { return chanSelSave; }
    const ChannelSelection& getStreamingSelection() const { return chanSelStream; }
    void setSavingSelection(const ChannelSelection& sel) { chanSelSave = sel; }
    void setStreamingSelection(const ChannelSelection& sel) { chanSelStream = sel; }

private:
    enum class Section { Both, Stream, Save };
    bool parseLine(const std::vector<TokenAndSep>& tokens, Section& section);
    bool parseChannelLine(const std::vector<TokenAndSep>& tokens, Section section);
    bool parseKeyLine(const TokenAndSep& key, const TokenAndSep& value);

    std::string lowTriggerName, highTriggerName;
    bool splitTrigger = false;
    ChannelSelection chanSelSave, chanSelStream;
    int downSample = 1;
    int maxChanSave = 0, maxChanStream = 0;
    int order = 0;
    double bandwidth = -1;
    double sampleRate = 0;
    int batteryRefresh = 10;
    int statusRefresh = 2;
};

#endif
