// SPDX-License-Identifier: LGPL-2.1-or-later
#include "tests/browser/support/HttpServer.h"

#include "shared/GRefPtr.h"

#include <gio/gio.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>

using riscos::adoptGRef;
using riscos::GRefPtr;
using riscos::GUniqueOutPtr;
using riscos::GUniquePtr;

namespace browsertest {

namespace {

// A request body larger than this is refused; no test page posts that much.
constexpr std::size_t kMaxBody = 16 * 1024 * 1024;
// A connection that sends nothing for this long is dropped, so a worker
// thread can never hang on a connection the network process left idle.
constexpr unsigned kSocketTimeoutSeconds = 10;

// One answer the server can give, stored by exact path, by prefix or as the fallback. A worker
// thread copies the matching entry under the lock, then waits, builds the body and writes it with
// the lock released.
struct Page {
    std::string contentType;
    std::string body;
    unsigned delayMs = 0;
    // When set, its result replaces body on each request; when empty, body is sent as it stands.
    HttpServer::Responder respond;
};

// Header names are case-insensitive, so they are compared in lower case. The lambda takes unsigned
// char because std::tolower is undefined for negative values, which a plain char above 127 may be.
std::string lowercase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Drops blanks at both ends, and a carriage return at the end: " 12 " has first 1 and last 2,
// which gives "12".
std::string trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Cuts the query off: "/a?x=1" gives "/a". Without a '?' find returns npos and the whole target is
// kept. Registration and lookup both use it, so their keys agree.
std::string pathOf(const std::string& target)
{
    return target.substr(0, target.find('?'));
}

} // namespace

// What the worker threads and the test share; it lives as long as the
// socket service, which outlives every connection it hands out.
struct HttpServer::State {
    // Guards the pages, prefixes, fallback and request log. The GLib objects below are set once,
    // before the server thread starts, and are used without it.
    mutable std::mutex mutex;
    std::map<std::string, Page> pages;
    std::map<std::string, Page> prefixes;
    std::optional<Page> fallback;
    std::vector<Request> requests;
    GRefPtr<GCancellable> cancellable = adoptGRef(g_cancellable_new());
    // A context of its own lets the server accept connections while the test's thread is blocked
    // or runs another loop. It must be declared before the loop, which is made from it.
    GRefPtr<GMainContext> context = adoptGRef(g_main_context_new());
    GRefPtr<GMainLoop> loop = adoptGRef(g_main_loop_new(context.get(), FALSE));
};

namespace {

// Reads one line ending in "\r\n" or "\n", without its end. False at the end
// of the stream, on an error or on cancellation.
bool readLine(GDataInputStream* in, GCancellable* cancellable, std::string& line)
{
    gsize length = 0;
    GUniquePtr<char> text(g_data_input_stream_read_line(in, &length, cancellable, nullptr));
    // Null means no line could be read. An empty line is a non-null empty string and returns true,
    // which is how onRun tells the end of the headers from a lost connection.
    if (!text)
        return false;
    line.assign(text.get(), length);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

void writeResponse(GOutputStream* out, GCancellable* cancellable, const char* status,
    const std::string& contentType, const std::string& body)
{
    std::string head = std::string("HTTP/1.1 ") + status + "\r\n";
    head += "Content-Type: " + contentType + "\r\n";
    head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    head += "Cache-Control: no-store\r\n";
    head += "Connection: close\r\n\r\n";
    head += body;
    // The results are ignored: a browser may drop a connection at any time, and there is nobody
    // left to tell.
    g_output_stream_write_all(out, head.data(), head.size(), nullptr, cancellable, nullptr);
    g_output_stream_flush(out, cancellable, nullptr);
}

// Serves one connection: one request, one response, then the connection is
// closed ("Connection: close"), so that no worker thread waits on a kept-alive
// connection.
gboolean onRun(GThreadedSocketService*, GSocketConnection* connection, GObject*, gpointer userData)
{
    // The user data is a heap-allocated shared_ptr that belongs to the signal connection, hence
    // the two dereferences.
    auto& state = **static_cast<std::shared_ptr<HttpServer::State>*>(userData);
    GCancellable* cancellable = state.cancellable.get();

    g_socket_set_timeout(g_socket_connection_get_socket(connection), kSocketTimeoutSeconds);
    auto in
        = adoptGRef(g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(connection))));
    // Splitting at the line feed alone accepts both line endings; readLine removes the carriage
    // return that may be left.
    g_data_input_stream_set_newline_type(in.get(), G_DATA_STREAM_NEWLINE_TYPE_LF);
    // The data stream must not close the connection's stream when it goes.
    g_filter_input_stream_set_close_base_stream(G_FILTER_INPUT_STREAM(in.get()), FALSE);
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));

    std::string line;
    if (!readLine(in.get(), cancellable, line) || line.empty())
        return TRUE;

    HttpServer::Request request;
    const auto firstSpace = line.find(' ');
    // With no first space the search starts at the end of the line and finds nothing. For "GET
    // /a?x=1 HTTP/1.1" the spaces are at 3 and 10, so the target is the 6 characters from 4.
    const auto secondSpace
        = line.find(' ', firstSpace == std::string::npos ? line.size() : firstSpace + 1);
    if (firstSpace == std::string::npos || secondSpace == std::string::npos) {
        writeResponse(out, cancellable, "400 Bad Request", "text/plain", "bad request\n");
        return TRUE;
    }
    request.method = line.substr(0, firstSpace);
    request.target = line.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    request.path = pathOf(request.target);

    std::size_t contentLength = 0;
    while (true) {
        if (!readLine(in.get(), cancellable, line))
            return TRUE;
        if (line.empty())
            break;
        // Only the first colon splits, so the value of "Host: localhost:8080" keeps its port.
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string name = lowercase(line.substr(0, colon));
        const std::string value = trim(line.substr(colon + 1));
        if (name == "content-length")
            contentLength = std::strtoul(value.c_str(), nullptr, 10);
        else if (name == "host")
            request.host = value;
        else if (name == "content-type")
            request.contentType = value;
    }
    // Checked before the resize below, so that a large Content-Length alone can't make the server
    // allocate that much.
    if (contentLength > kMaxBody) {
        writeResponse(out, cancellable, "413 Payload Too Large", "text/plain", "too large\n");
        return TRUE;
    }
    if (contentLength) {
        request.body.resize(contentLength);
        gsize read = 0;
        // The body must come from the data stream, not the connection's own: reading lines may
        // already have buffered the start of it. A body that ends early gets no response and is
        // not logged.
        if (!g_input_stream_read_all(G_INPUT_STREAM(in.get()), request.body.data(), contentLength,
                &read, cancellable, nullptr)
            || read != contentLength)
            return TRUE;
    }

    Page page;
    bool found = false;
    {
        // The lock covers only the lookup and the log, so a slow page doesn't hold up other
        // connections, and a responder can call the server's own methods without a deadlock.
        std::lock_guard<std::mutex> lock(state.mutex);
        auto it = state.pages.find(request.path);
        if (it != state.pages.end()) {
            page = it->second;
            found = true;
        } else {
            std::size_t longest = 0;
            for (const auto& [prefix, under] : state.prefixes) {
                // The longest matching prefix wins: with "/a" and "/a/b" registered, "/a/b/c"
                // takes the second. The comparison is >= so that an empty prefix, of length 0, can
                // match too.
                if (prefix.size() >= longest
                    && request.path.compare(0, prefix.size(), prefix) == 0) {
                    longest = prefix.size();
                    page = under;
                    found = true;
                }
            }
            if (!found && state.fallback) {
                page = *state.fallback;
                found = true;
            }
        }
        // Logged before the delay and the response, so a test that has seen a page load finds its
        // request here. Requests that end in 404 are logged as well.
        state.requests.push_back(request);
    }
    if (found && page.delayMs)
        g_usleep(static_cast<gulong>(page.delayMs) * 1000);
    if (found && page.respond)
        page.body = page.respond(request);
    if (found)
        writeResponse(out, cancellable, "200 OK", page.contentType, page.body);
    else
        writeResponse(out, cancellable, "404 Not Found", "text/plain", "not found\n");
    g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
    return TRUE;
}

// Called by GLib when the "run" handler's closure goes; it gives up that handler's reference to
// the state.
void deleteStateRef(gpointer data, GClosure*)
{
    delete static_cast<std::shared_ptr<HttpServer::State>*>(data);
}

} // namespace

// Starts the server thread and blocks until it reports its port, so uri() is usable as soon as the
// constructor returns. Port 0 means that listening failed.
HttpServer::HttpServer()
    : m_state(std::make_shared<State>())
{
    // The port, and whether ::1 is served too.
    std::promise<std::pair<std::uint16_t, bool>> started;
    auto port = started.get_future();
    m_thread = std::thread([state = m_state, &started] {
        g_main_context_push_thread_default(state->context.get());
        // Up to 16 connections are served at once, each on a worker thread.
        auto service = adoptGRef(g_threaded_socket_service_new(16));
        auto any = adoptGRef(g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4));
        // Port 0 lets the system pick a free port, which is read back from the effective address,
        // so test programs running side by side don't collide.
        auto address = adoptGRef(g_inet_socket_address_new(any.get(), 0));
        GSocketAddress* effective = nullptr;
        std::uint16_t boundPort = 0;
        bool ipv6 = false;
        if (g_socket_listener_add_address(G_SOCKET_LISTENER(service.get()), address.get(),
                G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr, &effective, nullptr)) {
            auto bound = adoptGRef(effective);
            boundPort = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound.get()));
            // The same port on ::1, so that "localhost" reaches us whichever
            // address it resolves to; without IPv6 this just fails.
            auto any6 = adoptGRef(g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV6));
            auto address6 = adoptGRef(g_inet_socket_address_new(any6.get(), boundPort));
            ipv6 = g_socket_listener_add_address(G_SOCKET_LISTENER(service.get()), address6.get(),
                G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr, nullptr, nullptr);
            g_signal_connect_data(service.get(), "run", G_CALLBACK(onRun),
                new std::shared_ptr<State>(state), deleteStateRef, GConnectFlags(0));
            g_socket_service_start(G_SOCKET_SERVICE(service.get()));
        }
        // Set on failure too, or the constructor would wait forever. A connection made before the
        // loop runs waits in the socket's queue.
        started.set_value({ boundPort, ipv6 });
        if (boundPort)
            g_main_loop_run(state->loop.get());
        g_socket_service_stop(G_SOCKET_SERVICE(service.get()));
        g_socket_listener_close(G_SOCKET_LISTENER(service.get()));
        g_main_context_pop_thread_default(state->context.get());
    });
    std::tie(m_port, m_ipv6) = port.get();
}

HttpServer::~HttpServer()
{
    // Cancelling comes first, so workers blocked in a read or write return. The quit is then
    // queued on the server's context instead of called here: a quit made before g_main_loop_run
    // has started would be lost, while a queued one runs once the loop does.
    g_cancellable_cancel(m_state->cancellable.get());
    g_main_context_invoke(
        m_state->context.get(),
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        m_state->loop.get());
    if (m_thread.joinable())
        m_thread.join();
}

std::string HttpServer::origin(const std::string& host) const
{
    return "http://" + host + ":" + std::to_string(m_port);
}

std::string HttpServer::uri(const std::string& path, const std::string& host) const
{
    return origin(host) + path;
}

void HttpServer::addPage(const std::string& path, std::string body, std::string contentType)
{
    addSlowPage(path, std::move(body), std::move(contentType), 0);
}

// Replaces whatever was registered for the path, including a responder.
void HttpServer::addSlowPage(
    const std::string& path, std::string body, std::string contentType, unsigned delayMs)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->pages[pathOf(path)] = Page { std::move(contentType), std::move(body), delayMs, {} };
}

// The responder runs on a worker thread, perhaps several at a time, so state it shares with the
// test needs its own locking.
void HttpServer::addResponder(const std::string& path, Responder respond, std::string contentType)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->pages[pathOf(path)] = Page { std::move(contentType), {}, 0, std::move(respond) };
}

// A plain text prefix, not a directory: "/a" also covers "/abc". It is used only when no exact
// path matches.
void HttpServer::addPagesUnder(const std::string& prefix, std::string body, std::string contentType)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->prefixes[prefix] = Page { std::move(contentType), std::move(body), 0, {} };
}

void HttpServer::setFallbackPage(std::string body, std::string contentType)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->fallback = Page { std::move(contentType), std::move(body), 0, {} };
}

std::vector<HttpServer::Request> HttpServer::requests() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->requests;
}

// An empty method matches any. The query is ignored on both sides, so asking for "/done" also
// finds "/done?x=1".
std::vector<HttpServer::Request> HttpServer::requestsTo(
    const std::string& path, const std::string& method) const
{
    std::vector<Request> result;
    std::lock_guard<std::mutex> lock(m_state->mutex);
    for (const auto& request : m_state->requests) {
        if (request.path == pathOf(path) && (method.empty() || request.method == method))
            result.push_back(request);
    }
    return result;
}

// Pairs keep their order and their duplicates. Splitting comes before decoding, so an escaped '&'
// or '=' stays part of its name or value.
std::vector<std::pair<std::string, std::string>> parseFormBody(const std::string& body)
{
    auto decode = [](std::string text) {
        // Must precede the unescaping, which would otherwise make "%2B" a plus and then a space:
        // "a%2Bb+c" gives "a+b c". A malformed escape makes the whole text empty.
        std::replace(text.begin(), text.end(), '+', ' ');
        GUniquePtr<char> unescaped(g_uri_unescape_string(text.c_str(), nullptr));
        return unescaped ? std::string(unescaped.get()) : std::string();
    };
    std::vector<std::pair<std::string, std::string>> pairs;
    std::size_t start = 0;
    // The last pair sets start to size + 1, which ends the loop. An empty body, or a trailing '&'
    // as in "a=1&", gives one more round with an empty pair, which is skipped.
    while (start <= body.size()) {
        auto end = body.find('&', start);
        if (end == std::string::npos)
            end = body.size();
        const std::string pair = body.substr(start, end - start);
        if (!pair.empty()) {
            const auto equals = pair.find('=');
            pairs.emplace_back(decode(pair.substr(0, equals)),
                equals == std::string::npos ? std::string() : decode(pair.substr(equals + 1)));
        }
        start = end + 1;
    }
    return pairs;
}

} // namespace browsertest
