// SPDX-License-Identifier: LGPL-2.1-or-later
#include "host/demo/SampleSite.h"

#include <cstring>
#include <string.h>

namespace riscos::Vesk::host {

namespace {

// Serves a tiny sign-in site over plain HTTP on the IPv4 loopback address. Starting the site binds
// a listener and hooks up a handler, which GLib runs on a worker thread for each connection. That
// handler reads one request, picks a page by method and path, writes one response and closes the
// connection. Both forms post to the same path, where the user name is taken from the body and
// shown back HTML-escaped. Handlers share no state of the site object: they use only locals and
// static page builders.
constexpr std::size_t kMaxRequest = 64 * 1024;

// The text must be valid UTF-8, which g_markup_escape_text requires; formUsername checks this
// before a name gets here. Returning the pointer as a std::string copies the text before
// GUniquePtr frees it.
std::string escapeHtml(const std::string& text)
{
    GUniquePtr<char> escaped(g_markup_escape_text(text.c_str(), static_cast<gssize>(text.size())));
    return escaped.get();
}

// The user name from a form body, read in place: the body also holds the
// submitted password, which is neither looked at nor copied.
std::string formUsername(const char* body, std::size_t size)
{
    static const char kName[] = "username=";
    // sizeof counts the closing NUL, so one is taken off to leave the 9 characters that are
    // compared.
    const std::size_t nameSize = sizeof kName - 1;
    std::size_t start = 0;
    // Each pass handles one field between '&' signs. In "username=ann&x=1" the first '&' is at 12,
    // so the value is the 3 bytes from offset 9. The bound keeps size - start from wrapping: the
    // last field sets start to size + 1 and ends the loop.
    while (start <= size) {
        const void* amp = std::memchr(body + start, '&', size - start);
        std::size_t end
            = amp ? static_cast<std::size_t>(static_cast<const char*>(amp) - body) : size;
        if (end - start >= nameSize && std::memcmp(body + start, kName, nameSize) == 0) {
            std::string value(body + start + nameSize, end - start - nameSize);
            // Plus signs must become spaces before percent-decoding, or an encoded plus would be
            // lost: "a%2Bb+c" has to give "a+b c".
            for (char& c : value)
                if (c == '+')
                    c = ' ';
            // The decoder returns null for a malformed escape or an encoded NUL. That case and
            // invalid UTF-8 both end as an empty name.
            GUniquePtr<char> decoded(g_uri_unescape_string(value.c_str(), nullptr));
            return decoded && g_utf8_validate(decoded.get(), -1, nullptr) ? decoded.get()
                                                                          : std::string();
        }
        start = end + 1;
    }
    return std::string();
}

// extraHeaders goes in verbatim before the last header, so each line in it must end with "\r\n".
// Content-Length counts bytes, not characters, which is what std::string::size gives for UTF-8.
void respond(
    GOutputStream* out, const char* status, const std::string& body, const char* extraHeaders = "")
{
    std::string response = std::string("HTTP/1.1 ") + status + "\r\n"
        + "Content-Type: text/html; charset=utf-8\r\n" + "Cache-Control: no-store\r\n"
        + "Content-Length: " + std::to_string(body.size()) + "\r\n" + extraHeaders
        + "Connection: close\r\n\r\n" + body;
    g_output_stream_write_all(out, response.data(), response.size(), nullptr, nullptr, nullptr);
}

gboolean onRun(GThreadedSocketService*, GSocketConnection* connection, GObject*, gpointer)
{
    GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection));
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));

    char chunk[4096];
    // Room for the largest request up front: a buffer that never moves
    // leaves no copy of the submitted password behind.
    std::string request;
    // The loop reads only while the size is below 65536 and adds at most 4096 bytes, so the total
    // never exceeds 69631 and append never reallocates.
    request.reserve(kMaxRequest + sizeof chunk);
    std::size_t headerEnd = std::string::npos;
    std::size_t contentLength = 0;
    bool complete = false;
    while (request.size() < kMaxRequest) {
        gssize n = g_input_stream_read(in, chunk, sizeof chunk, nullptr, nullptr);
        // End of stream and a read error both leave complete false, which leads to the 400 reply.
        if (n <= 0)
            break;
        request.append(chunk, static_cast<std::size_t>(n));
        if (headerEnd == std::string::npos) {
            // The search covers everything received so far, so a blank line split across two reads
            // is still found.
            headerEnd = request.find("\r\n\r\n");
            if (headerEnd != std::string::npos) {
                std::string headers = request.substr(0, headerEnd);
                for (char& c : headers)
                    c = g_ascii_tolower(c);
                // The leading line break ties the match to the start of a header name, and the 17
                // skipped below is the length of this whole pattern. Without the header the length
                // stays 0 and the request ends at the blank line.
                std::size_t at = headers.find("\r\ncontent-length:");
                if (at != std::string::npos)
                    contentLength = std::strtoul(headers.c_str() + at + 17, nullptr, 10);
            }
        }
        if (headerEnd != std::string::npos && request.size() >= headerEnd + 4 + contentLength) {
            complete = true;
            break;
        }
    }
    explicit_bzero(chunk, sizeof chunk);

    // The length is checked again because a huge value can wrap the sum in the loop and look
    // complete. Past this test, contentLength bytes are known to follow the headers in the buffer,
    // which formUsername relies on.
    if (!complete || contentLength > kMaxRequest) {
        respond(out, "400 Bad Request", "<!DOCTYPE html><title>Bad request</title>");
    } else {
        std::string line = request.substr(0, request.find("\r\n"));
        std::string method = line.substr(0, line.find(' '));
        // A line with no space makes method the whole line, and substr past its end would throw,
        // so path becomes empty and gets a 404. "GET /login?x=1 HTTP/1.1" is cut to "/login?x=1"
        // and then to "/login".
        std::string path
            = line.size() > method.size() + 1 ? line.substr(method.size() + 1) : std::string();
        path = path.substr(0, path.find(' '));
        path = path.substr(0, path.find('?'));
        if (method == "GET" && path == "/")
            respond(out, "302 Found", std::string(), "Location: /login\r\n");
        else if (method == "GET" && path == "/login")
            respond(out, "200 OK", SampleSite::loginPage());
        else if (method == "GET" && path == "/signup")
            respond(out, "200 OK", SampleSite::signUpPage());
        else if (method == "POST" && path == "/welcome")
            respond(out, "200 OK",
                SampleSite::welcomePage(
                    formUsername(request.data() + headerEnd + 4, contentLength)));
        else
            respond(
                out, "404 Not Found", "<!DOCTYPE html><title>Not found</title><h1>Not found</h1>");
    }
    // The request held the submitted password.
    explicit_bzero(request.data(), request.size());
    g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
    return TRUE;
}

} // namespace

// Stopping only ends the accepting of connections; the listening socket stays open until the
// listener is closed. The service is null if start never got as far as a bound port.
SampleSite::~SampleSite()
{
    if (m_service) {
        g_socket_service_stop(m_service.get());
        g_socket_listener_close(G_SOCKET_LISTENER(m_service.get()));
    }
}

bool SampleSite::start(std::string& error, unsigned port)
{
    // Checked before the cast to 16 bits, which would turn 65536 into 0 and so silently bind a
    // port picked by the system.
    if (port > 65535) {
        error = "cannot listen on 127.0.0.1: port " + std::to_string(port) + " is not a TCP port";
        return false;
    }
    // At most 4 handler threads run at once. Connections are accepted through the GLib main
    // context, so the caller has to run its loop for the site to answer.
    m_service = adoptGRef(g_threaded_socket_service_new(4));
    GRefPtr<GInetAddress> loopback = adoptGRef(g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4));
    GRefPtr<GSocketAddress> address
        = adoptGRef(g_inet_socket_address_new(loopback.get(), static_cast<guint16>(port)));
    GRefPtr<GSocketAddress> effective;
    GSocketAddress* bound = nullptr;
    GUniqueOutPtr<GError> gerror;
    if (!g_socket_listener_add_address(G_SOCKET_LISTENER(m_service.get()), address.get(),
            G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr, &bound, gerror.outPtr())) {
        error = std::string("cannot listen on 127.0.0.1: ") + gerror->message;
        m_service = nullptr;
        return false;
    }
    // The caller owns the returned address, so it is adopted without another reference. It holds
    // the real port, which differs from the requested one when port is 0.
    effective = adoptGRef(bound);
    m_port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(effective.get()));
    g_signal_connect(m_service.get(), "run", G_CALLBACK(onRun), nullptr);
    g_socket_service_start(m_service.get());
    return true;
}

// Meaningful only after start has succeeded, since that is where the port is set.
std::string SampleSite::origin() const
{
    return "http://127.0.0.1:" + std::to_string(m_port);
}

// The field name "username" must match the key formUsername looks for, and the form keeps the
// default URL-encoded type that it decodes.
std::string SampleSite::loginPage()
{
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Sample site: sign "
           "in</title>\n"
           "<style>body{font-family:sans-serif;margin:40px;background:#f4f6fa}"
           "form{background:#fff;padding:24px;border-radius:8px;width:320px;box-shadow:0 1px 4px "
           "#0003}"
           "label{display:block;margin-top:12px}input{width:100%;padding:6px;font-size:16px;box-"
           "sizing:border-box}"
           "button{margin-top:18px;padding:8px 20px;font-size:16px}</style></head>\n"
           "<body><h1>Sample site</h1>\n"
           "<form id=\"login\" method=\"post\" action=\"/welcome\">\n"
           "<label for=\"username\">User name</label><input id=\"username\" name=\"username\" "
           "autocomplete=\"off\">\n"
           "<label for=\"password\">Password</label><input id=\"password\" name=\"password\" "
           "type=\"password\">\n"
           "<button id=\"sign-in\" type=\"submit\">Sign in</button>\n"
           "</form></body></html>\n";
}

std::string SampleSite::signUpPage()
{
    // A new password of 12 to 32 letters and digits, with an upper-case
    // letter and a digit: the rules a strong password is offered by.
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Sample site: create an "
           "account</title>\n"
           "<style>body{font-family:sans-serif;margin:40px;background:#f4f6fa}"
           "form{background:#fff;padding:24px;border-radius:8px;width:320px;box-shadow:0 1px 4px "
           "#0003}"
           "label{display:block;margin-top:12px}input{width:100%;padding:6px;font-size:16px;box-"
           "sizing:border-box}"
           "button{margin-top:18px;padding:8px 20px;font-size:16px}</style></head>\n"
           "<body><h1>Create an account</h1>\n"
           "<form id=\"signup\" method=\"post\" action=\"/welcome\">\n"
           "<label for=\"username\">User name</label><input id=\"username\" name=\"username\" "
           "autocomplete=\"username\">\n"
           "<label for=\"new-password\">Password</label><input id=\"new-password\" "
           "name=\"password\" type=\"password\" autocomplete=\"new-password\" minlength=\"12\" "
           "maxlength=\"32\" passwordrules=\"required: upper; required: digit; allowed: lower\">\n"
           "<label for=\"confirm-password\">Password again</label><input id=\"confirm-password\" "
           "name=\"confirm\" type=\"password\" autocomplete=\"new-password\">\n"
           "<button id=\"create\" type=\"submit\">Create account</button>\n"
           "</form></body></html>\n";
}

// Takes the raw name and escapes it here; a name escaped beforehand would show "&amp;" as literal
// text. An empty name still gives a valid page.
std::string SampleSite::welcomePage(const std::string& username)
{
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Sample site: "
           "welcome</title></head>\n"
           "<body style=\"font-family:sans-serif;margin:40px\"><h1 id=\"welcome\">Welcome, "
        + escapeHtml(username)
        + "</h1>\n<p><a href=\"/login\">Sign in again</a></p></body></html>\n";
}

} // namespace riscos::Vesk::host
