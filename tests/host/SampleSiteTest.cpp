// SPDX-License-Identifier: LGPL-2.1-or-later
// The demo's sample site over real sockets on 127.0.0.1.
#include "host/demo/SampleSite.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using riscos::Vesk::host::SampleSite;

namespace {

// Sends one raw request and returns the whole response. The client runs on a
// thread while this thread turns the main context, which accepts connections.
std::string exchange(unsigned port, const std::string& request)
{
    std::string response;
    std::atomic<bool> done { false };
    std::thread client([&] {
        riscos::GRefPtr<GSocketClient> socketClient = riscos::adoptGRef(g_socket_client_new());
        g_socket_client_set_timeout(socketClient.get(), 10);
        riscos::GRefPtr<GSocketConnection> connection
            = riscos::adoptGRef(g_socket_client_connect_to_host(
                socketClient.get(), "127.0.0.1", static_cast<guint16>(port), nullptr, nullptr));
        if (connection) {
            GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection.get()));
            GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection.get()));
            g_output_stream_write_all(
                out, request.data(), request.size(), nullptr, nullptr, nullptr);
            // Half-close, so a cut-off request ends at the server too.
            g_socket_shutdown(
                g_socket_connection_get_socket(connection.get()), FALSE, TRUE, nullptr);
            char chunk[4096];
            gssize n;
            while ((n = g_input_stream_read(in, chunk, sizeof chunk, nullptr, nullptr)) > 0)
                response.append(chunk, static_cast<std::size_t>(n));
        }
        done = true;
        g_main_context_wakeup(nullptr);
    });
    while (!done)
        g_main_context_iteration(nullptr, TRUE);
    client.join();
    return response;
}

TEST(SampleSite, ServesTheLoginAndWelcomePages)
{
    SampleSite site;
    std::string error;
    ASSERT_TRUE(site.start(error)) << error;
    const unsigned port
        = static_cast<unsigned>(std::stoul(site.origin().substr(site.origin().rfind(':') + 1)));
    const std::string body = "username=%3Cb%3E+%26+x&password=whatever";
    const struct {
        const char* what;
        std::string request;
        const char* status;
        const char* contains;
    } kCases[] = {
        { "login page", "GET /login HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200 OK",
            "name=\"password\" type=\"password\"" },
        { "root", "GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 302 Found", "Location: /login" },
        { "sign-up page", "GET /signup HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK",
            "autocomplete=\"new-password\" minlength=\"12\"" },
        // The user name comes back escaped, never as markup.
        { "welcome",
            "POST /welcome HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n"
                + body,
            "HTTP/1.1 200 OK", "Welcome, &lt;b&gt; &amp; x</h1>" },
        // Found after other fields, and not inside a longer field name.
        { "welcome, user name last",
            "POST /welcome HTTP/1.1\r\nContent-Length: "
            "38\r\n\r\nxusername=eve&password=pw&username=bob",
            "HTTP/1.1 200 OK", "Welcome, bob</h1>" },
        { "unknown path", "GET /nothing HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found", "Not found" },
        { "cut-off request", "GET /login HTTP/1.1\r\n", "HTTP/1.1 400 Bad Request", "Bad request" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        std::string response = exchange(port, c.request);
        EXPECT_EQ(response.rfind(c.status, 0), 0u) << response.substr(0, 40);
        EXPECT_NE(response.find(c.contains), std::string::npos);
    }
}

TEST(SampleSite, PortBeyondTheRangeIsRefused)
{
    // Not cut down to 16 bits, which would listen on another port.
    SampleSite site;
    std::string error;
    EXPECT_FALSE(site.start(error, 65536 + 8765));
    EXPECT_NE(error.find("74301"), std::string::npos) << error;
}

} // namespace
