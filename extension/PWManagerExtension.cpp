#include "extension/PWManagerExtension.h"

#include "extension/FieldNames.h"
#include "extension/FormParser.h"
#include "extension/FormScripts.h"
#include "extension/Options.h"
#include "extension/SignInCapture.h"
#include "shared/GRefPtr.h"
#include "shared/Password.h"
#include "shared/Protocol.h"
#include "shared/SecureString.h"
#include "shared/SiteKey.h"

#include <cstring>
#include <memory>
#include <string>

namespace riscos::Vesk::extensions {

WebExtension::~WebExtension() = default;

namespace pwmanager {

namespace {

// What one "password.manager.retrieve" was sent for. It travels as the user
// data of its reply callback, which runs exactly once for every send
// (with an error when the send fails or the page goes away) and frees it.
// The page needs no place here: the callback's source object is the page
// that sent the request, kept alive by the send until the callback has run.
struct RetrieveRequest {
    // The document the form was found in. Holding a reference keeps its
    // wrapper alive, so a later document of the page always has another one.
    GRefPtr<WebKitDOMDocument> document;
    std::string siteKey;
    LoginForm form;
};

G_GNUC_BEGIN_IGNORE_DEPRECATIONS
GRefPtr<WebKitDOMDocument> currentDocument(WebKitWebPage* page)
{
    return GRefPtr<WebKitDOMDocument>(webkit_web_page_get_dom_document(page)); // transfer none
}
G_GNUC_END_IGNORE_DEPRECATIONS

// The secret goes into a SecureString only for as long as the scrambling
// takes; its buffer is wiped when this returns.
Password scramble(const char* text)
{
    SecureString secret(text);
    return Password(secret);
}

// The address of the document that holds a form, read through the DOM
// bindings rather than script, so the page can't change what it says.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS
GUniquePtr<char> formDocumentAddress(WebKitDOMElement* form)
{
    if (!form || !WEBKIT_DOM_IS_NODE(form))
        return nullptr;
    WebKitDOMDocument* document
        = webkit_dom_node_get_owner_document(WEBKIT_DOM_NODE(form)); // transfer none
    if (!document)
        return nullptr;
    return GUniquePtr<char>(webkit_dom_document_get_url(document)); // transfer full
}
G_GNUC_END_IGNORE_DEPRECATIONS

// Whether an address names a site of its own: a scheme directly followed
// by "://". about:srcdoc, data: and blob: addresses (whose "://", if any,
// comes later) don't.
bool namesSite(const char* address)
{
    if (!address || !g_ascii_isalpha(address[0]))
        return false;
    const char* p = address + 1;
    while (g_ascii_isalnum(*p) || *p == '+' || *p == '-' || *p == '.')
        ++p;
    return std::strncmp(p, "://", 3) == 0;
}

void sendRetrieve(WebKitWebPage* page, const GRefPtr<WebKitDOMDocument>& document,
    const std::string& key, const LoginForm& target)
{
    auto request = std::make_unique<RetrieveRequest>(RetrieveRequest { document, key, target });
    // g_variant_new: floating, sunk by webkit_user_message_new; the message
    // is floating too and sunk by our owner.
    GRefPtr<WebKitUserMessage> message(webkit_user_message_new(
        protocol::kRetrieveMessage, g_variant_new(protocol::kRetrieveFormat, key.c_str())));
    webkit_web_page_send_message_to_view(
        page, message.get(), nullptr, onRetrieveReply, request.release());
}

} // namespace

PWManagerExtension* PWManagerExtension::instance(
    WebKitWebPage* page, int form, int usernameElement, int passwordElement)
{
    static PWManagerExtension pwextension;
    pwextension.m_page = page;
    pwextension.m_form = form;
    pwextension.m_usernameElement = usernameElement;
    pwextension.m_passwordElement = passwordElement;
    return &pwextension;
}

PWManagerExtension::~PWManagerExtension() = default;

void onPageCreated(WebKitWebExtension* extension, WebKitWebPage* page, gpointer)
{
    if (!WEBKIT_IS_WEB_PAGE(page))
        return;
    g_signal_connect_data(
        page, "document-loaded", G_CALLBACK(onDocumentLoaded), nullptr, nullptr, GConnectFlags(0));
    g_signal_connect_data(
        page, "will-submit-form", G_CALLBACK(onWillSubmitForm), nullptr, nullptr, GConnectFlags(0));
    if (currentOptions().formDetection == FormDetection::Extended)
        connectSignInCapture(extension, page);
}

void onDocumentLoaded(WebKitWebPage* page, gpointer)
{
    if (!WEBKIT_IS_WEB_PAGE(page))
        return;
    const char* address = webkit_web_page_get_uri(page); // transfer none
    if (!address)
        return;
    // The key is formed before any script runs: the address is borrowed from
    // the page, and the page's own getters, run by the form search, could
    // change it (history.pushState) and so free it.
    const std::string key = site_key(address);
    // A "s" parameter must be valid UTF-8; WebKit's addresses always are.
    if (!g_utf8_validate(key.c_str(), -1, nullptr))
        return;

    FormParser parser(page);
    const std::vector<LoginForm> forms = parser.findLoginForms();
    if (forms.empty())
        return;

    const GRefPtr<WebKitDOMDocument> document = currentDocument(page);
    for (const LoginForm& form : forms) {
        PWManagerExtension::instance(page, form.form, form.usernameElement, form.passwordElement);
        sendRetrieve(page, document, key, form);
    }
}

void onRetrieveReply(GObject* source, GAsyncResult* result, gpointer userData)
{
    std::unique_ptr<RetrieveRequest> request(static_cast<RetrieveRequest*>(userData));
    if (!request || !WEBKIT_IS_WEB_PAGE(source))
        return;
    WebKitWebPage* page = WEBKIT_WEB_PAGE(source);

    // No reply, a cancelled request or a message the UI process left
    // unhandled: nothing to fill, and nothing to say about it.
    GUniqueOutPtr<GError> error;
    GRefPtr<WebKitUserMessage> reply = adoptGRef(
        webkit_web_page_send_message_to_view_finish(page, result, error.outPtr())); // transfer full
    if (!reply)
        return;
    GVariant* parameters = webkit_user_message_get_parameters(reply.get()); // transfer none
    if (!parameters
        || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(protocol::kRetrieveReplyFormat)))
        return;

    // Fill only the document the form was found in, on the site it was
    // asked for: a slow reply must not write into whatever came next.
    if (!request->document || currentDocument(page).get() != request->document.get())
        return;
    const char* address = webkit_web_page_get_uri(page); // transfer none
    if (!address || site_key(address) != request->siteKey)
        return;

    const char* ignored = nullptr;
    const char* username = nullptr;
    const char* password = nullptr;
    g_variant_get(
        parameters, "(&s&s&s)", &ignored, &username, &password); // borrowed from the reply

    // The password goes from the reply straight into the program that
    // assigns it, which is wiped after use; no other copy is made.
    FormParser parser(page);
    parser.setFormElementValue(request->form.form, request->form.usernameElement, username);
    parser.setFormElementValue(request->form.form, request->form.passwordElement, password);
}

G_GNUC_BEGIN_IGNORE_DEPRECATIONS
void onWillSubmitForm(WebKitWebPage* page, WebKitDOMElement* form, WebKitFormSubmissionStep step,
    WebKitFrame* sourceFrame, WebKitFrame*, GPtrArray* textFieldNames, GPtrArray* textFieldValues,
    gpointer)
{
    if (step != WEBKIT_FORM_SUBMISSION_WILL_COMPLETE)
        return;
    // The extended mode captures through the form manager (SignInCapture.h).
    if (currentOptions().formDetection == FormDetection::Extended)
        return;
    if (!WEBKIT_IS_WEB_PAGE(page) || !textFieldNames || !textFieldValues)
        return;
    if (!textFieldNames->len || textFieldNames->len != textFieldValues->len)
        return;

    const CredentialFields fields = pickCredentialFields(
        reinterpret_cast<const char* const*>(textFieldNames->pdata), textFieldNames->len);
    if (fields.username < 0 || fields.password < 0)
        return;
    const char* password
        = static_cast<const char*>(g_ptr_array_index(textFieldValues, fields.password));
    if (!password || !*password)
        return;
    const char* username
        = static_cast<const char*>(g_ptr_array_index(textFieldValues, fields.username));
    if (!username)
        username = "";

    // A form belongs to the site of the document that holds it. Neither the
    // frame's address nor the page's can tell: by the time the submission
    // completes the frame's already names where the form posts, and while a
    // navigation the page started is pending, the page's names that
    // navigation's site, so a script could have its fields stored under any
    // site's key. A sub-frame's document that names no site of its own is
    // not captured.
    const GUniquePtr<char> address = formDocumentAddress(form);
    if (!address)
        return;
    if (sourceFrame && WEBKIT_IS_FRAME(sourceFrame) && !webkit_frame_is_main_frame(sourceFrame)
        && !namesSite(address.get()))
        return;

    const std::string key = site_key(address.get());
    // "s" parameters must be valid UTF-8, or the message cannot be built.
    if (!g_utf8_validate(key.c_str(), -1, nullptr) || !g_utf8_validate(username, -1, nullptr))
        return;
    const Password scrambled = scramble(password);
    // serialise(): a floating "ay", taken by the "v" of g_variant_new; the
    // parameters are floating, taken by webkit_user_message_new.
    GRefPtr<WebKitUserMessage> message(webkit_user_message_new(protocol::kStoreMessage,
        g_variant_new(protocol::kStoreFormat, key.c_str(), username, scrambled.serialise())));
    webkit_web_page_send_message_to_view(page, message.get(), nullptr, nullptr, nullptr);
}
G_GNUC_END_IGNORE_DEPRECATIONS

} // namespace pwmanager
} // namespace riscos::Vesk::extensions
