/*
 * Turns configuration text into channel selections and signal settings. parseFile reads line by
 * line: tokenizeString cuts a line into tokens that remember their separators, and parseLine
 * chooses by token count between a section heading, a channel or key line, and the trigger names.
 * The current section carries over from line to line and decides which selection a channel line
 * fills. A bad line is reported and counted while the remaining lines still take effect.
 * ChannelSelection::parseString is a separate, stricter parser for a whole selection in one text.
 */
#include "realtime/acquisition/headset/SignalConfiguration.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

bool isBlank(char c) { return c != '\n' && std::isspace(static_cast<unsigned char>(c)); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSeparator(char c) { return c == ',' || c == '='; }

} // namespace

void ChannelSelection::clear()
{
    index_.clear();
    label_.clear();
}

void ChannelSelection::add(int index, const std::string& label)
{
    // Both vectors grow together, so one position describes one entry. Duplicates are kept as
    // separate entries.
    index_.push_back(index);
    label_.push_back(label);
}

int ChannelSelection::getMaxIndex() const
{
    int maxIndex = -1;
    for (int index : index_)
        if (index > maxIndex) maxIndex = index;
    return maxIndex;
}

bool ChannelSelection::parseString(int len, const char* text, bool* outOfRange)
{
    clear();
    if (outOfRange) *outOfRange = false;
    int i = 0;
    for (;;) {
        while (i < len && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        if (i >= len) return true;
        if (!isDigit(text[i])) return false;
        int n = 0;
        while (i < len && isDigit(text[i])) {
            n = n * 10 + (text[i] - '0');
            // Checking after each digit stops early: for 12, n is 1 and then 12, which exceeds 7
            // and fails before any further digit is read.
            if (n > kHeadsetChannels) {   // also keeps n from overflowing
                if (outOfRange) *outOfRange = true;
                return false;
            }
            ++i;
        }
        // The equals sign must follow the number directly, with no blank between. Channel 0 fails
        // here as malformed, with outOfRange left false.
        if (i >= len || n == 0 || text[i] != '=') return false;
        ++i;
        if (i >= len) return false;
        std::string label;
        // Quotes allow blanks inside a label; a plain label runs to the next whitespace. An empty
        // label is refused in both forms.
        if (text[i] == '"') {
            const int start = ++i;
            while (i < len && text[i] != '"') ++i;
            if (i >= len || i == start) return false;
            label.assign(text + start, i - start);
            ++i;
        } else {
            const int start = i;
            while (i < len && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
            if (i == start) return false;
            label.assign(text + start, i - start);
        }
        // Text numbers channels from 1, the selection from 0.
        add(n - 1, label);
    }
}

bool TokenAndSep::equals(const char* word) const
{
    // strcasecmp stops at a zero byte, so the length test keeps a token with one inside from
    // matching a shorter word.
    return strcasecmp(text.c_str(), word) == 0 && std::strlen(word) == text.size();
}

bool tokenizeString(int len, const char* text, std::vector<TokenAndSep>& tokens)
{
    // For 1="F 3" the states run Plain, Between, Quoted, After and give two tokens: 1 ended by '='
    // and F 3 ended by 0. On a false return, tokens may hold those finished before the error.
    enum class State { Between, Plain, Quoted, After };
    tokens.clear();
    State state = State::Between;
    TokenAndSep token;
    auto finish = [&](char separator) {
        token.separator = separator;
        tokens.push_back(token);
        token = TokenAndSep();
    };
    // A quote opens a quoted token (its text begins after the quote); anything else a plain one.
    auto begin = [&](char c) {
        if (c == '"') {
            state = State::Quoted;
        } else {
            token.text.push_back(c);
            state = State::Plain;
        }
    };
    for (int i = 0; i < len && text[i] != 0 && text[i] != '\n'; ++i) {
        const char c = text[i];
        switch (state) {
        case State::Between:
            if (isBlank(c)) break;
            // A separator needs a token before it, so a leading one or two in a row make the line
            // malformed.
            if (isSeparator(c)) return false;
            begin(c);
            break;
        case State::Plain:
            if (c == '"') return false;
            if (isSeparator(c)) {
                finish(c);
                state = State::Between;
            } else if (isBlank(c)) {
                // The token is not finished yet, because a separator may still follow the blanks:
                // in 1 = Fp1 the first token has to end with '=', not ' '.
                state = State::After;
            } else {
                token.text.push_back(c);
            }
            break;
        case State::Quoted:
            if (c == '"')
                state = State::After;
            else
                token.text.push_back(c);
            break;
        case State::After:
            if (isBlank(c)) break;
            if (isSeparator(c)) {
                finish(c);
                state = State::Between;
            } else {
                // No separator came, so the waiting token ends with a space and this character
                // already belongs to the next one.
                finish(' ');
                begin(c);
            }
            break;
        }
    }
    if (state == State::Quoted) return false;
    // After a trailing separator the state is Between and nothing is added, so the last token
    // keeps that separator. parseFile uses this to reject such lines.
    if (state == State::Plain || state == State::After) finish(0);
    return true;
}

bool convertToDouble(const std::string& text, double& value)
{
    if (text.empty()) return false;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // strtod stops at the first character it can't use, so anything but the terminator here means
    // leftover text, as in 40Hz.
    if (*end != 0) return false;
    value = v;
    return true;
}

bool convertToInt(const std::string& text, int& value)
{
    if (text.empty()) return false;
    char* end = nullptr;
    // strtol signals overflow only through errno and never clears it, so an old ERANGE would
    // otherwise reject a good number.
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (*end != 0 || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
    value = static_cast<int>(v);
    return true;
}

int SignalConfiguration::parseFile(const char* filename)
{
    FILE* f = std::fopen(filename, "r");
    if (!f) return -1;
    // Only the selections and their maxima start afresh; settings the file doesn't mention keep
    // their present values. A file that can't be opened changes nothing.
    chanSelSave.clear();
    chanSelStream.clear();
    maxChanSave = maxChanStream = 0;

    Section section = Section::Both;
    std::vector<TokenAndSep> tokens;
    char line[2048];
    int lineNumber = 0, errors = 0;
    while (std::fgets(line, sizeof line, f)) {
        ++lineNumber;
        const char* first = line;
        while (*first && std::isspace(static_cast<unsigned char>(*first))) ++first;
        // Comment marks count only as the first visible character; later in a line they are
        // ordinary text.
        if (*first == 0 || *first == '#' || *first == ';') continue;
        // The separator test catches lines such as 1=Fp1, with a trailing comma, whose two tokens
        // would otherwise pass as a channel line.
        const bool good = tokenizeString(static_cast<int>(std::strlen(line)), line, tokens)
                          && !tokens.empty() && tokens.back().separator == 0
                          && parseLine(tokens, section);
        if (!good) {
            std::fprintf(stderr, "Could not parse line %i:\n%s\n", lineNumber, line);
            ++errors;
        }
    }
    std::fclose(f);
    return errors;
}

bool SignalConfiguration::parseLine(const std::vector<TokenAndSep>& tokens, Section& section)
{
    switch (tokens.size()) {
    case 1:
        if (tokens[0].equals("[select]")) section = Section::Both;
        else if (tokens[0].equals("[stream]")) section = Section::Stream;
        else if (tokens[0].equals("[save]")) section = Section::Save;
        else return false;
        return true;
    case 2:
        // isNumber looks at the first character only; parseChannelLine then checks the whole
        // token.
        if (tokens[0].isNumber()) return parseChannelLine(tokens, section);
        return parseKeyLine(tokens[0], tokens[1]);
    case 3:
        if (!tokens[0].equals("splittrigger") || tokens[1].separator != ',') return false;
        splitTrigger = true;
        lowTriggerName = tokens[1].text;
        highTriggerName = tokens[2].text;
        return true;
    default:
        return false;
    }
}

bool SignalConfiguration::parseChannelLine(const std::vector<TokenAndSep>& tokens, Section section)
{
    int n = 0;
    if (tokens[0].separator != '=' || !convertToInt(tokens[0].text, n)) return false;
    // Channel numbers beyond the headset's would make the stream read past each sample.
    if (n <= 0 || n > kHeadsetChannels) return false;
    if (section != Section::Save) {
        chanSelStream.add(n - 1, tokens[1].text);
        // The maxima hold the channel number counted from 1, one more than the largest index in
        // the selection; 0 means no channel was read.
        if (maxChanStream < n) maxChanStream = n;
    }
    if (section != Section::Stream) {
        chanSelSave.add(n - 1, tokens[1].text);
        if (maxChanSave < n) maxChanSave = n;
    }
    return true;
}

bool SignalConfiguration::parseKeyLine(const TokenAndSep& key, const TokenAndSep& value)
{
    // Each row ties a key to its inclusive range and to the member it sets, so a new integer key
    // needs only a new row. A value out of range fails the line and leaves the member as it was.
    struct IntKey { const char* name; int minimum; int maximum; int SignalConfiguration::*field; };
    static const IntKey intKeys[] = {
        {"downsample", 1, INT_MAX, &SignalConfiguration::downSample},
        {"bworder", 0, kMaxFilterOrder, &SignalConfiguration::order},
        {"batteryrefresh", 0, INT_MAX, &SignalConfiguration::batteryRefresh},
        {"statusrefresh", 0, INT_MAX, &SignalConfiguration::statusRefresh},
    };
    for (const IntKey& k : intKeys) {
        if (!key.equals(k.name)) continue;
        int v = 0;
        if (!convertToInt(value.text, v) || v < k.minimum || v > k.maximum) return false;
        this->*k.field = v;
        return true;
    }
    double* target = key.equals("bandwidth") ? &bandwidth
                     : key.equals("samplerate") ? &sampleRate : nullptr;
    if (!target) return false;
    double v = 0;
    // strtod also accepts inf and nan and turns 1e999 into infinity, hence the finiteness test.
    if (!convertToDouble(value.text, v) || !std::isfinite(v) || v < 0) return false;
    *target = v;
    return true;
}
