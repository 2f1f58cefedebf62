// The client socket of the acquisition program to a buffer server, over TCP or a local
// socket, with a number of connect retries.
#ifndef SENDREL_QZCONNECTION_H
#define SENDREL_QZCONNECTION_H

#include <atomic>
#include <string>

class QzConnection {
public:
    enum Type { None = -1, Tcp = 1, Unix = 2 };

    explicit QzConnection(int retry = 0);
    QzConnection(const QzConnection&) = delete;
    QzConnection& operator=(const QzConnection&) = delete;
    ~QzConnection();

    /// "host:port" connects over TCP (port 0 fails at once); anything else is the path of
    /// a local socket.
    bool connect(const std::string& address);
    bool connectTcp(const char* host, int port);
    bool connectUnix(const char* path);
    void disconnect();

    int getSocket() const { return sock; }
    int getType() const { return type; }
    bool isOpen() const { return sock >= 0; }
    static int count() { return numConnections; }

private:
    bool connectWithRetries(int domain, const void* address, unsigned addressLength,
                            const char* socketError, const char* connectError, Type success);

    int sock = -1;
    int type = None;
    int retry;
    static std::atomic<int> numConnections;
};

#endif
