// A small single-threaded line server for the acquisition program's control port, polled
// by the main loop: every complete line of a client goes to a StringRequestHandler and its
// reply text is sent back. Never blocks: the readiness wait uses the caller's time-out and
// replies the socket does not take at once are kept for later passes.
#ifndef SENDREL_STRINGSERVER_H
#define SENDREL_STRINGSERVER_H

#include <string>

class StringRequestHandler {
public:
    virtual ~StringRequestHandler() = default;
    /// The reply to one line; an empty text sends nothing.
    virtual std::string handleStringRequest(const std::string& line) = 0;
};

struct StringServerClientCtrl {
    int sock = -1;
    std::string req;    // received, not yet handled
    std::string resp;   // reply text not yet sent
};

struct StringServerCtrl {
    int sock = -1;
};

/// The next whitespace-separated token from pos (pos ends behind it); empty at the end.
std::string getNextToken(const std::string& text, size_t& pos);

class StringServer {
public:
    static constexpr int kMaxClients = 32;
    /// A client whose unfinished line or unsent replies grow beyond these is dropped: one
    /// client must not make the program hold unbounded memory.
    static constexpr size_t kMaxLineBytes = 16384;
    static constexpr size_t kMaxPendingReplyBytes = 65536;

    explicit StringServer(int defaultBufSize);
    StringServer(const StringServer&) = delete;
    StringServer& operator=(const StringServer&) = delete;
    ~StringServer();

    bool startListening(int port);
    void stopListening();
    /// One polling pass: -1 when not listening, else 0.
    int checkRequests(StringRequestHandler& handler, int milliSeconds);
    void closeClient(int i);
    bool checkCompletion(StringRequestHandler& handler, StringServerClientCtrl& client);

    bool isListening() const { return listening; }
    int getNumClients() const { return numClients; }
    static int count() { return numStringServers; }

private:
    void sendPending(int i);

    int defaultBufSize;
    bool listening = false;
    int numClients = 0;
    int maxFD = -1;
    StringServerClientCtrl* client[kMaxClients] = {};
    StringServerCtrl* server = nullptr;
    char rcvBuf[16384];
    static int numStringServers;
};

#endif
