// SPDX-License-Identifier: LGPL-2.1-or-later
// A generated password in a real web view: the handler keeps it for the
// site the moment it is made, through a navigation away and the end of the
// web process, and the sign-up that brings it is saved with the prompt told
// it was generated. The extension runs in the "extended" mode, which
// captures sign-ups.
#include "tests/host-browser/ExtendedModeTest.h"

#include <cstring>

using namespace riscos::Vesk::host;
using riscos::SecureString;
using Event = MessageHandler::Event;

namespace browsertest {
namespace {

const char kSignUpPage[]
    = "<!DOCTYPE html><form id=f action=/welcome method=post>"
      "<input id=user name=username autocomplete=username>"
      "<input id=pass type=password name=password autocomplete=new-password"
      " passwordrules='minlength: 12; required: upper; required: digit; allowed: lower'>"
      "<input id=again type=password name=confirm autocomplete=new-password>"
      "<button id=go type=submit>Create account</button></form>";
const char kWelcomePage[] = "<!DOCTYPE html><h1>Welcome</h1>";

class GeneratedPasswordTest : public ExtendedModeTest {
protected:
    void SetUp() override
    {
        ExtendedModeTest::SetUp();
        if (HasFatalFailure())
            return;
        m_server.addPage("/signup", kSignUpPage);
        m_server.addPage("/welcome", kWelcomePage);
        m_handler->setObserver(
            [this](Event event, const char*, const std::string&) { m_events.push_back(event); });
        m_handler->setSavePrompt([this](std::unique_ptr<SaveRequest> request) {
            m_requests.push_back(std::move(request));
        });
    }
    void TearDown() override
    {
        m_requests.clear();
        ExtendedModeTest::TearDown();
    }

    // Signs up as a person would: types the user name and the password
    // twice through the engine, and clicks the button; waits for the prompt.
    SaveRequest* signUp(const std::string& user, const std::string& password)
    {
        if (!loadURIAndWait(m_server.uri("/signup")))
            return nullptr;
        const std::size_t before = m_requests.size();
        if (!typeText("#user", user) || !typeText("#pass", password)
            || !typeText("#again", password)) {
            ADD_FAILURE() << lastActionError();
            return nullptr;
        }
        expectLoad();
        if (!clickElement("#go")) {
            ADD_FAILURE() << lastActionError();
            return nullptr;
        }
        if (!runUntil([&] { return m_requests.size() > before; })) {
            ADD_FAILURE() << "no save prompt after the sign-up";
            return nullptr;
        }
        waitUntilLoadFinished();
        return m_requests.back().get();
    }

    bool stored(const std::string& user, const SecureString& password)
    {
        std::optional<SecureString> p;
        return m_store.password(m_server.origin(), user, p).ok && p
            && p->length() == password.length()
            && !std::memcmp(p->data(), password.data(), p->length());
    }

    std::vector<Event> m_events;
    std::vector<std::unique_ptr<SaveRequest>> m_requests;
};

TEST_F(GeneratedPasswordTest, KeptThroughNavigationAndCrashAndSavedAfterTheSignUp)
{
    // No site shown: nothing is made or kept.
    EXPECT_FALSE(m_handler->generatePasswordForPage({}));

    ASSERT_TRUE(loadURIAndWait(m_server.uri("/signup")));
    const std::optional<GeneratedPassword> generated = m_handler->generatePasswordForPage(
        { "minlength: 12; required: upper; required: digit; allowed: lower", -1, -1, "" });
    ASSERT_TRUE(generated);
    ASSERT_TRUE(generated->requirementsMet) << generated->note;
    const SecureString password = generated->password;
    ASSERT_EQ(m_handler->pendingPasswords().size(), 1u);
    EXPECT_EQ(m_handler->pendingPasswords()[0].site, m_server.origin());

    // The page is left, and its web process ends (the test's doing, which
    // the fixture is not to count as a crash of the engine's).
    ASSERT_TRUE(loadURIAndWait(m_server.uri("/welcome")));
    g_signal_handlers_block_matched(m_webView.get(),
        GSignalMatchType(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA),
        g_signal_lookup("web-process-terminated", WEBKIT_TYPE_WEB_VIEW), 0, nullptr, nullptr,
        static_cast<WebViewTest*>(this));
    bool ended = false;
    const gulong id = g_signal_connect_swapped(m_webView.get(), "web-process-terminated",
        G_CALLBACK(+[](bool* flag) { *flag = true; }), &ended);
    webkit_web_view_terminate_web_process(m_webView.get());
    ASSERT_TRUE(runUntil([&] { return ended; }));
    g_signal_handler_disconnect(m_webView.get(), id);
    EXPECT_EQ(m_handler->pendingPasswords().size(), 1u);

    // A sign-up with a password of the user's own is no generated one, and
    // leaves the generated one pending.
    SaveRequest* typed = signUp("carol", "Typed-Secret-9");
    ASSERT_TRUE(typed);
    EXPECT_FALSE(typed->generated());
    typed->dismiss();
    EXPECT_EQ(m_handler->pendingPasswords().size(), 1u);

    SaveRequest* request = signUp("dave", std::string(password.data(), password.length()));
    ASSERT_TRUE(request);
    EXPECT_TRUE(request->generated());
    EXPECT_EQ(request->kind(), SaveRequest::Kind::New);
    EXPECT_EQ(request->username(), "dave");
    EXPECT_TRUE(m_handler->pendingPasswords().empty());
    ASSERT_TRUE(request->save().ok);
    ASSERT_TRUE(runUntil([&] {
        return std::find(m_events.begin(), m_events.end(), Event::Saved) != m_events.end();
    }));
    EXPECT_TRUE(stored("dave", password));
    EXPECT_EQ(m_handler->refusedCount(), 0u);
}

} // namespace
} // namespace browsertest
