// SPDX-License-Identifier: LGPL-2.1-or-later
// Forms in sub-frames: a submission is stored under the site of the frame
// that holds the form, never under the top page's; a frame whose address
// names no site (about:blank, about:srcdoc, data:, blob:) stores nothing;
// and autofill looks at the main frame's document only.
#include "tests/browser/support/HttpServer.h"
#include "tests/browser/support/Pages.h"
#include "tests/browser/support/PasswordMessages.h"
#include "tests/browser/support/WebViewTest.h"

#include "shared/Password.h"
#include "shared/SecureString.h"

#include <ostream>
#include <string>

namespace browsertest {
namespace {

std::string unscrambled(const std::vector<char>& bytes)
{
    riscos::SecureString text = riscos::Password(bytes).get();
    return std::string(text.data(), text.length());
}

// The frame's login form. It tells the top page when it has loaded, and
// on a message from the top page it types and submits itself. ACTION is
// replaced by the absolute address to post to.
const char kFrameDocument[]
    = "<form id=f method=post action='ACTION'><input id=u name=username><input id=p type=password "
      "name=password>"
      "</form><script>parent.postMessage('loaded', '*'); addEventListener('message', () => {"
      " document.getElementById('u').value = 'fake-frame-user';"
      " document.getElementById('p').value = 'fake-frame-pw';"
      " document.getElementById('f').submit(); })</script>";

struct FrameCase {
    const char* name;
    const char* actionHost; // the host the frame's form posts to
    const char* setup; // script of the top page that gives the frame (id=frame) its document
    bool runsScript; // whether the frame's own script runs and reports its load
    const char* trigger; // script of the top page that makes the frame submit
    const char* storedHost; // the host whose site key the store message carries, or null for none
};
void PrintTo(const FrameCase& c, std::ostream* os)
{
    *os << c.name;
}

const char kPostMessage[]
    = "document.getElementById('frame').contentWindow.postMessage('submit', '*')";

// Rows: frames of the top page's site and of another site, and the kinds
// of frame whose address has no "://" of its own (blob: has one inside,
// after its own scheme, and still names no site of its own).
const FrameCase kFrameCases[] = {
    { "CrossSiteFrameIsKeyedByItsOwnSite", "localhost", "frame.src = FRAME_URI_localhost;", true,
        kPostMessage, "localhost" },
    // The form's action is on the top page's site; the form is still the
    // frame's, so the key is the frame's.
    { "CrossSiteFramePostingToTheTopSiteIsKeyedByItsOwnSite", "127.0.0.1",
        "frame.src = FRAME_URI_localhost;", true, kPostMessage, "localhost" },
    { "SameSiteFrameIsKeyedByItsSite", "127.0.0.1", "frame.src = FRAME_URI_127;", true,
        kPostMessage, "127.0.0.1" },
    { "SrcdocFrameStoresNothing", "127.0.0.1", "frame.srcdoc = html;", true, kPostMessage,
        nullptr },
    { "DataFrameStoresNothing", "127.0.0.1",
        "frame.src = 'data:text/html,' + encodeURIComponent(html);", true, kPostMessage, nullptr },
    { "BlobFrameStoresNothing", "127.0.0.1",
        "frame.src = URL.createObjectURL(new Blob([html], { type: 'text/html' }));", true,
        kPostMessage, nullptr },
    // Markup set from outside runs no script, so the top page submits.
    { "AboutBlankFrameStoresNothing", "127.0.0.1", "frame.contentDocument.body.innerHTML = html;",
        false,
        "const d = document.getElementById('frame').contentDocument;"
        "d.getElementById('u').value = 'fake-frame-user'; d.getElementById('p').value = "
        "'fake-frame-pw';"
        "d.getElementById('f').submit();",
        nullptr },
};

class FrameTest : public WebViewTest {
protected:
    std::string frameDocument(const std::string& host)
    {
        std::string document = kFrameDocument;
        document.replace(document.find("ACTION"), 6, m_server.uri("/frame-done", host));
        return document;
    }

    std::string replaceAll(std::string text, const std::string& from, const std::string& to)
    {
        for (auto at = text.find(from); at != std::string::npos;
             at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
        return text;
    }

    HttpServer m_server;
};

class FrameCaptureTest : public FrameTest, public ::testing::WithParamInterface<FrameCase> { };

TEST_P(FrameCaptureTest, SubmissionInAFrameIsKeyedByTheFrame)
{
    const FrameCase& c = GetParam();
    const std::string frame = frameDocument(c.actionHost);
    m_server.addPage("/frame.html", htmlDocument(frame));
    m_server.addPage("/frame-done", htmlDocument("<p>frame done</p>"));
    m_server.addPage("/done", htmlDocument("<p>done</p>"));

    std::string setup = replaceAll(
        c.setup, "FRAME_URI_localhost", jsStringLiteral(m_server.uri("/frame.html", "localhost")));
    setup = replaceAll(setup, "FRAME_URI_127", jsStringLiteral(m_server.uri("/frame.html")));
    // The marker form of the top page is submitted last: by the time its
    // store message comes, one for the frame would have come before it.
    m_server.addPage("/top.html",
        htmlDocument(
            "<iframe id=frame></iframe>"
            "<form id=marker action=/done method=post><input name=username value=fake-marker>"
            "<input type=password name=password value=fake-marker-pw></form>"
            "<script>let frameLoaded = false;"
            "addEventListener('message', event => { if (event.data == 'loaded') frameLoaded = "
            "true; });"
            "const html = "
            + jsStringLiteral(htmlDocument(frame))
            + "; const frame = document.getElementById('frame');" + setup + "</script>"));
    ASSERT_TRUE(loadURIAndWait(m_server.uri("/top.html"))) << lastLoadError();
    syncWithWebProcess();
    takeMessages(kRetrieveMessage);
    // A frame given its address by script may finish loading after the
    // top page has.
    if (c.runsScript) {
        ASSERT_TRUE(waitUntilJavaScriptResult("String(frameLoaded)", "true"))
            << "the frame did not load";
    }

    runJavaScript(c.trigger);
    ASSERT_TRUE(runUntil([&] { return !m_server.requestsTo("/frame-done", "POST").empty(); }))
        << "the frame's form was not submitted";

    if (c.storedHost) {
        GRefPtr<WebKitUserMessage> message = waitUntilMessageReceived(kStoreMessage);
        ASSERT_TRUE(message) << "no store message for the frame's form";
        std::optional<StoreParameters> store = readStoreMessage(message.get());
        ASSERT_TRUE(store);
        EXPECT_EQ(store->key, m_server.origin(c.storedHost));
        EXPECT_EQ(store->user, "fake-frame-user");
        EXPECT_TRUE(unscrambled(store->password) == "fake-frame-pw");
    }

    syncWithWebProcess();
    expectLoad();
    runJavaScript("document.getElementById('marker').submit()");
    ASSERT_TRUE(waitUntilLoadFinished()) << lastLoadError();
    syncWithWebProcess();
    std::vector<GRefPtr<WebKitUserMessage>> stores = takeMessages(kStoreMessage);
    ASSERT_FALSE(stores.empty()) << "no store message for the top page's own form";
    for (std::size_t k = 0; k + 1 < stores.size(); ++k) {
        std::optional<StoreParameters> extra = readStoreMessage(stores[k].get());
        ADD_FAILURE() << "a store message for the frame's form, under the key "
                      << (extra ? extra->key : std::string("(unreadable)"));
    }
    std::optional<StoreParameters> marker = readStoreMessage(stores.back().get());
    ASSERT_TRUE(marker);
    EXPECT_EQ(marker->user, "fake-marker");
    EXPECT_EQ(marker->key, m_server.origin());
}

INSTANTIATE_TEST_SUITE_P(Frames, FrameCaptureTest, ::testing::ValuesIn(kFrameCases),
    [](const ::testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.name); });

TEST_F(FrameTest, LoginFormInASubFrameAsksForNothing)
{
    m_server.addPage("/frame.html", htmlDocument(frameDocument("localhost")));
    m_server.addPage("/top.html",
        htmlDocument("<iframe src=" + m_server.uri("/frame.html", "localhost")
            + "></iframe>"
              "<iframe src=/frame.html></iframe>"));
    ASSERT_TRUE(loadURIAndWait(m_server.uri("/top.html"))) << lastLoadError();
    syncWithWebProcess();
    runFor(kQuietPeriodMs);
    EXPECT_EQ(heldMessageCount(kRetrieveMessage), 0u)
        << "a credential request for a sub-frame's form";
}

} // namespace
} // namespace browsertest
