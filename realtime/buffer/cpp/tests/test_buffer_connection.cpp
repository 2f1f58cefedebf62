// Connections to buffer servers on TCP and on a local socket, and the socket pair between two threads.
#include "realtime/buffer/cpp/LocalPipe.h"
#include "realtime/buffer/cpp/QzBufferRequest.h"
#include "realtime/buffer/cpp/QzConnection.h"
#include "testsupport/ServerHelpers.h"

#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>

namespace {

using qztest::TestServer;

// Each address goes through the same cycle of connect, check and disconnect, so a refused address
// must also leave the object in its unconnected state.
TEST(QzConnection, AddressKinds)
{
    TestServer tcp(false), local(true);
    // The table below is built from the servers' port and path, so neither may be missing.
    ASSERT_NE(tcp.server, nullptr);
    ASSERT_NE(local.server, nullptr);
    TempFolder folder;
    struct Case { std::string address; bool ok; int type; };
    const Case cases[] = {
        {"localhost:" + std::to_string(tcp.port), true, QzConnection::Tcp},
        {"127.0.0.1:" + std::to_string(tcp.port), true, QzConnection::Tcp},
        {local.path, true, QzConnection::Unix},
        {"localhost:0", false, QzConnection::None},
        {"localhost:", false, QzConnection::None},
        {"localhost:12x", false, QzConnection::None},
        {folder / "missing.sock", false, QzConnection::None},
        {std::string(120, 'p'), false, QzConnection::None},   // longer than a socket path
    };
    for (const Case& c : cases) {
        // A fresh object for each case keeps the type and socket of one address from showing up in
        // the next; zero retries leave a failing address with one attempt.
        QzConnection connection(0);
        // Captured only to keep the expected complaints out of the test output; the text is not
        // checked here.
        testing::internal::CaptureStderr();
        EXPECT_EQ(connection.connect(c.address), c.ok) << c.address;
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(connection.getType(), c.type) << c.address;
        EXPECT_EQ(connection.isOpen(), c.ok) << c.address;
        if (c.ok) {
            // The connection speaks to the buffer: a header put is accepted.
            QzBufferRequest header;
            ASSERT_TRUE(header.prepPutHeader(1, QzDataType<float>::type, 250.0f));
            QzBufferResponse response;
            // Zero says only that the exchange took place; whether the buffer accepted the header
            // is for checkPut to tell.
            ASSERT_EQ(clientrequest(connection.getSocket(), header.out(), response.in()), 0);
            EXPECT_TRUE(response.checkPut()) << c.address;
        }
        // Also runs after a failed connect, where disconnect must cope with having no socket.
        connection.disconnect();
        EXPECT_EQ(connection.getSocket(), -1);
    }
}

TEST(QzConnection, RefusedConnectionReportsAllAttemptsButTheLast)
{
    const int closedPort = qztest::freePort();   // nothing listens: connections are refused
    struct Case { int retry; int reports; };
    // The number of reports equals the retry count: none for a single attempt, two when two
    // retries follow the first.
    for (const Case& c : {Case{0, 0}, Case{2, 2}}) {
        QzConnection connection(c.retry);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(connection.connectTcp("127.0.0.1", closedPort));
        const std::string err = testing::internal::GetCapturedStderr();
        int reports = 0;
        // Counts occurrences of the message prefix; searching on from at + 1 steps past the match
        // just found, without which the loop would not end.
        for (size_t at = err.find("connectTcp:connect"); at != std::string::npos;
             at = err.find("connectTcp:connect", at + 1))
            ++reports;
        EXPECT_EQ(reports, c.reports) << c.retry;
        EXPECT_EQ(connection.getSocket(), -1);
    }
}

TEST(QzConnection, UnknownHost)
{
    QzConnection connection(0);
    testing::internal::CaptureStderr();
    // The top-level domain .invalid is reserved and never resolves, so the failure comes from the
    // name lookup and the port plays no part.
    EXPECT_FALSE(connection.connectTcp("no-such-host.invalid", 1972));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "connectTcp: nslookup1 failed on 'no-such-host.invalid'\n");
}

TEST(QzConnection, CountsLiveObjects)
{
    // Measured against the count at the start, so objects alive elsewhere in the process do not
    // matter.
    const int before = QzConnection::count();
    {
        QzConnection a(0), b(1);
        EXPECT_EQ(QzConnection::count(), before + 2);
    }
    EXPECT_EQ(QzConnection::count(), before);
}

TEST(LocalPipe, CarriesRingPositionsBetweenThreads)
{
    LocalPipe pipe;
    ASSERT_TRUE(pipe.isOpen());
    int64_t received[3] = {0, 0, 0};
    // The reader may start before anything has been written, so its reads have to wait for the
    // data. Each value travels as its 8 raw bytes, negative ones included.
    std::thread reader([&] {
        for (int64_t& value : received) ASSERT_EQ(pipe.read(sizeof value, &value), 8);
    });
    for (int64_t value : {int64_t{12345}, int64_t{-2}, int64_t{-1}}) ASSERT_EQ(pipe.write(sizeof value, &value), 8);
    // Joining first makes the reader's writes to received visible here and ends its use of the
    // array.
    reader.join();
    EXPECT_EQ(received[0], 12345);
    EXPECT_EQ(received[1], -2);
    EXPECT_EQ(received[2], -1);
}

} // namespace
