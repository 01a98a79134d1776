// SPDX-License-Identifier: LGPL-2.1-or-later
// A small HTTP/1.1 server for the browser tests. It listens on the loopback
// address at a port the system picks, serves the pages a test registers and
// records every request it receives, form submissions included. It runs on
// a thread of its own, so it answers whether or not the test is running its
// main loop; WebKit's network process reaches it over real sockets.
//
// The same pages are served under every host name that reaches it, so
// http://127.0.0.1:P/ and http://localhost:P/ are two different sites with
// the same content (the server listens on ::1 too when it can, so
// "localhost" answers whichever address it resolves to first).
#ifndef PWM_TESTS_BROWSER_SUPPORT_HTTPSERVER_H
#define PWM_TESTS_BROWSER_SUPPORT_HTTPSERVER_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace browsertest {

class HttpServer {
public:
    struct Request {
        std::string method; // "GET", "POST", ...
        std::string target; // as sent, query included
        std::string path; // the target up to its '?'
        std::string host; // the Host header
        std::string contentType;
        std::string body;
    };

    // Starts listening at once; isRunning() tells whether that worked.
    HttpServer();
    // Stops listening and cancels the connections still open.
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    bool isRunning() const { return m_port != 0; }
    std::uint16_t port() const { return m_port; }
    // Whether http://[::1]:port() reaches the server too.
    bool listensOnIPv6() const { return m_ipv6; }

    // "http://<host>:<port>", which is also the site key of its pages.
    std::string origin(const std::string& host = "127.0.0.1") const;
    // origin(host) followed by path, which should start with '/'.
    std::string uri(const std::string& path, const std::string& host = "127.0.0.1") const;

    // Serves body at path (query ignored) to any method. A POST to a path is
    // answered the same way, so a form's action page is registered with
    // addPage too. Registering a path again replaces its content.
    void addPage(const std::string& path, std::string body,
        std::string contentType = "text/html; charset=utf-8");
    // The same, answered only delayMs after the request has been read (keep
    // it short: the server's destructor waits for the answer).
    void addSlowPage(
        const std::string& path, std::string body, std::string contentType, unsigned delayMs);

    // Serves what respond makes of each request to path: a page that
    // answers by what was posted (a sign-in that checks the password).
    // respond runs on the server's thread.
    using Responder = std::function<std::string(const Request&)>;
    void addResponder(const std::string& path, Responder respond,
        std::string contentType = "text/html; charset=utf-8");

    // Serves body at every path that starts with prefix and has no page of
    // its own (the longest matching prefix wins), to any method.
    void addPagesUnder(const std::string& prefix, std::string body,
        std::string contentType = "text/html; charset=utf-8");
    // Serves body, with 200, at every path that nothing else serves; without
    // it such paths answer 404.
    void setFallbackPage(std::string body, std::string contentType = "text/html; charset=utf-8");

    // Everything received so far, in arrival order.
    std::vector<Request> requests() const;
    // The requests to path (query ignored), of the given method if not empty.
    std::vector<Request> requestsTo(const std::string& path, const std::string& method = {}) const;

    struct State;

private:
    std::shared_ptr<State> m_state;
    std::thread m_thread;
    std::uint16_t m_port = 0;
    bool m_ipv6 = false;
};

// Decodes an application/x-www-form-urlencoded body ("a=1&b=x%20y") into
// its pairs, in order.
std::vector<std::pair<std::string, std::string>> parseFormBody(const std::string& body);

} // namespace browsertest

#endif
