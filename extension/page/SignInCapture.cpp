// SPDX-License-Identifier: LGPL-2.1-or-later
#include "extension/page/SignInCapture.h"

#include "extension/rules/CaptureRules.h"
#include "extension/page/ErrorPages.h"
#include "extension/page/HandlerTiming.h"
#include "extension/page/PageForms.h"
#include "extension/page/PageSeam.h"
#include "extension/page/RetrieveMessage.h"
#include "extension/page/ScriptEvaluation.h"
#include "extension/rules/SignInMemory.h"
#include "shared/GRefPtr.h"
#include "shared/Password.h"
#include "shared/Protocol.h"
#include "shared/SecureString.h"
#include "shared/SiteKey.h"

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace riscos::Vesk::extensions::pwmanager {

namespace {

// What starts a capture; the ones that are no submission only count for a
// password the user typed.
enum class Trigger { Submit, Click, Enter, Removed, PageHide };

Trigger triggerFromName(const char* reason)
{
    if (reason && !std::strcmp(reason, "removed"))
        return Trigger::Removed;
    if (reason && !std::strcmp(reason, "enter"))
        return Trigger::Enter;
    if (reason && !std::strcmp(reason, "pagehide"))
        return Trigger::PageHide;
    return Trigger::Click;
}

WebProcessExtension* s_extension = nullptr; // borrowed: lives as long as the process

PendingUsernames& pendingUsernames()
{
    static PendingUsernames pending;
    return pending;
}

StoreOnce& storeOnce()
{
    static StoreOnce once;
    return once;
}

// The password manager's own world, shared with the fill.
WebKitScriptWorld* captureWorld()
{
    return passwordManagerWorld();
}


// The capture object of a context's document, defined on first use.
GRefPtr<JSCValue> captureObject(JSCContext* context, WebKitWebPage* page);
constexpr char kCaptureGlobal[] = "__pwmSignInCapture";

// A call's result; an exception is cleared and counts as no result.
GRefPtr<JSCValue> checked(JSCContext* context, JSCValue* value)
{
    GRefPtr<JSCValue> owned = adoptGRef(value);
    if (jsc_context_get_exception(context)) {
        jsc_context_clear_exception(context);
        return nullptr;
    }
    return owned;
}

std::string stringProperty(JSCValue* object, const char* name)
{
    GRefPtr<JSCValue> v = adoptGRef(jsc_value_object_get_property(object, name)); // transfer full
    if (!v || !jsc_value_is_string(v.get()))
        return {};
    GUniquePtr<char> text(jsc_value_to_string(v.get())); // transfer full
    return text ? std::string(text.get()) : std::string();
}

bool boolProperty(JSCValue* object, const char* name)
{
    GRefPtr<JSCValue> v = adoptGRef(jsc_value_object_get_property(object, name)); // transfer full
    return v && jsc_value_to_boolean(v.get());
}

int intProperty(JSCValue* object, const char* name)
{
    GRefPtr<JSCValue> v = adoptGRef(jsc_value_object_get_property(object, name)); // transfer full
    return v && jsc_value_is_number(v.get()) ? jsc_value_to_int32(v.get()) : -1;
}

// The controls of a group as the rules see them. The page side holds back
// the text of a text input that may show a password (`withheld`); the
// rules tell whether it does, and if it is chosen as the user name after
// all, userText() reads it then.
std::vector<CaptureControl> describeGroup(
    JSCContext* context, JSCValue* capture, JSCValue* group, std::vector<bool>& withheld)
{
    std::vector<CaptureControl> controls;
    GRefPtr<JSCValue> list = checked(context,
        jsc_value_object_invoke_method(capture, "describe", JSC_TYPE_VALUE, group, G_TYPE_NONE));
    if (!list || !jsc_value_is_array(list.get()))
        return controls;
    const int length = intProperty(list.get(), "length");
    for (int i = 0; i < length; ++i) {
        GRefPtr<JSCValue> d = adoptGRef(jsc_value_object_get_property_at_index(list.get(), i));
        if (!d || !jsc_value_is_object(d.get()))
            return {};
        CaptureControl c;
        c.description.tag = stringProperty(d.get(), "tag");
        c.description.type = stringProperty(d.get(), "type");
        c.description.name = stringProperty(d.get(), "name");
        c.description.id = stringProperty(d.get(), "id");
        c.description.autocomplete = stringProperty(d.get(), "autocomplete");
        c.description.visible = boolProperty(d.get(), "visible");
        c.description.disabled = boolProperty(d.get(), "disabled");
        c.description.readOnly = boolProperty(d.get(), "readOnly");
        c.description.caption = stringProperty(d.get(), "caption");
        c.empty = boolProperty(d.get(), "empty");
        c.sameValueAs = intProperty(d.get(), "same");
        // Should a control whose text came through be a password after
        // all, its text is not kept.
        withheld.push_back(boolProperty(d.get(), "withheld"));
        if (!takesPassword(c.description))
            c.value = stringProperty(d.get(), "value");
        controls.push_back(std::move(c));
    }
    jsc_context_clear_exception(context);
    return controls;
}

// A g_free'd text that held a secret: wiped before it is freed.
struct WipeAndFree {
    void operator()(char* text) const
    {
        if (!text)
            return;
        riscos::detail::secure_wipe(text, std::strlen(text));
        g_free(text);
    }
};

// The text of an element's value, straight into a SecureString.
std::optional<SecureString> elementValue(JSCValue* element)
{
    GRefPtr<JSCValue> v = adoptGRef(jsc_value_object_get_property(element, "value"));
    if (!v || !jsc_value_is_string(v.get()))
        return std::nullopt;
    const std::unique_ptr<char, WipeAndFree> text(jsc_value_to_string(v.get())); // transfer full
    if (!text)
        return std::nullopt;
    return SecureString(text.get());
}

void sendStore(WebKitWebPage* page, const std::string& key, const std::string& user,
    const SecureString& password)
{
    if (!g_utf8_validate(key.c_str(), -1, nullptr) || !g_utf8_validate(user.c_str(), -1, nullptr)
        || showsErrorPage(page))
        return;
    const Password scrambled(password);
    // serialise(): a floating "ay", taken by the "v"; the parameters are
    // floating, taken by webkit_user_message_new.
    GRefPtr<WebKitUserMessage> message(webkit_user_message_new(protocol::kStoreMessage,
        g_variant_new(protocol::kStoreFormat, key.c_str(), user.c_str(), scrambled.serialise())));
    webkit_web_page_send_message_to_view(page, message.get(), nullptr, nullptr, nullptr);
}

// A new password whose user name is the login stored for the site: asked
// for with a retrieve, stored when the answer comes.
struct StoredLoginRequest {
    std::string key;
    SecureString password;
};

void sendSignedIn(WebKitWebPage* page, const std::string& key)
{
    if (!g_utf8_validate(key.c_str(), -1, nullptr) || showsErrorPage(page))
        return;
    GRefPtr<WebKitUserMessage> message(webkit_user_message_new(
        protocol::kSignedInMessage, g_variant_new(protocol::kSignedInFormat, key.c_str())));
    webkit_web_page_send_message_to_view(page, message.get(), nullptr, nullptr, nullptr);
}

void onStoredLoginReply(GObject* source, GAsyncResult* result, gpointer userData)
{
    HandlerTimer timer(HandlerKind::RetrieveReply);
    std::unique_ptr<StoredLoginRequest> request(static_cast<StoredLoginRequest*>(userData));
    if (!request || !WEBKIT_IS_WEB_PAGE(source))
        return;
    WebKitWebPage* page = WEBKIT_WEB_PAGE(source);
    // Only the user name is wanted; the stored password is not read.
    const std::optional<RetrieveAnswer> answer = finishRetrieve(page, result);
    if (!answer || !answer->username || !*answer->username)
        return;
    sendStore(page, request->key, answer->username, request->password);
}

void askStoredLogin(WebKitWebPage* page, const std::string& key, SecureString password)
{
    auto request
        = std::make_unique<StoredLoginRequest>(StoredLoginRequest { key, std::move(password) });
    if (sendRetrieveMessage(page, key, onStoredLoginReply, request.get()))
        request.release(); // the reply callback's now
}

// The user name at `index` of the group: its text as described, or read
// from the control when the page side held it back.
std::string userText(JSCContext* context, JSCValue* group,
    const std::vector<CaptureControl>& controls, const std::vector<bool>& withheld, int index)
{
    if (!withheld[index] || takesPassword(controls[index].description))
        return controls[index].value;
    GRefPtr<JSCValue> element = adoptGRef(jsc_value_object_get_property_at_index(group, index));
    jsc_context_clear_exception(context);
    return element && jsc_value_is_object(element.get()) ? stringProperty(element.get(), "value")
                                                         : std::string();
}

void captureGroup(WebKitWebPage* page, JSCContext* context, JSCValue* group, Trigger trigger)
{
    GRefPtr<JSCValue> capture = captureObject(context, page);
    if (!capture || !group || !jsc_value_is_array(group))
        return;
    std::vector<bool> withheld;
    const std::vector<CaptureControl> controls
        = describeGroup(context, capture.get(), group, withheld);
    const CaptureChoice choice = chooseCredential(controls);
    if (choice.kind == SignInKind::None)
        return;

    // The key is the address of the document that holds the group, read in
    // our world. A document whose address names no site of its own
    // (about:blank, about:srcdoc, data:), in the main frame as in any
    // other, has no key to store a sign-in under, and is left.
    GRefPtr<JSCValue> addressValue = checked(
        context, jsc_value_object_invoke_method(capture.get(), "documentAddress", G_TYPE_NONE));
    GUniquePtr<char> addressText(addressValue && jsc_value_is_string(addressValue.get())
            ? jsc_value_to_string(addressValue.get())
            : nullptr); // transfer full
    if (!addressText)
        return;
    const std::string address = addressText.get();
    if (!names_site(address.c_str()))
        return;
    const std::string key = site_key(address.c_str());
    if (key.empty())
        return;
    const std::uint64_t pageId = webkit_web_page_get_id(page);

    if (choice.kind == SignInKind::UsernameStep) {
        pendingUsernames().remember(
            pageId, key, userText(context, group, controls, withheld, choice.username));
        return;
    }

    GRefPtr<JSCValue> element
        = adoptGRef(jsc_value_object_get_property_at_index(group, choice.password));
    jsc_context_clear_exception(context);
    if (!element || !jsc_value_is_object(element.get()))
        return;
    // Only a password the user typed is taken, by any of the signals: a
    // page's script can neither have its own text stored (by removing an
    // input, or signing in by itself) nor plant rows.
    if (!webkit_web_form_manager_input_element_is_user_edited(element.get()))
        return;
    // A sign-in that the page's script starts while the user is still in
    // the password input (a script's click, requestSubmit(), submit() or
    // a navigation) would take what has been typed so far. Enter in the
    // input is the user's own way to sign in from there.
    if ((trigger == Trigger::Submit || trigger == Trigger::Click || trigger == Trigger::PageHide)
        && !submissionStartedByUser(element.get()))
        return;
    std::optional<SecureString> password = elementValue(element.get());
    if (!password || !password->length())
        return;

    std::optional<std::string> user;
    if (choice.username >= 0)
        user = userText(context, group, controls, withheld, choice.username);
    else
        user = pendingUsernames().find(pageId, key);
    const std::string digest = passwordDigest(*password);
    if (!user && passwordOnlySignIn(controls, choice))
        user = std::string(); // a sign-in by password alone
    if (!user) {
        // A new password with no user name in sight belongs to the login
        // stored for the site; another bare password of a login is left.
        if (choice.kind != SignInKind::ChangePassword)
            return;
        if (storeOnce().admit(pageId, key, std::string(), digest))
            askStoredLogin(page, key, std::move(*password));
        return;
    }
    if (storeOnce().admit(pageId, key, *user, digest))
        sendStore(page, key, *user, *password);
    // The password the user typed has gone from a page that stayed: the
    // sign-in worked, and the browser may keep what the store brought.
    if (trigger == Trigger::Removed)
        sendSignedIn(page, key);
}

void onNotify(JSCValue* group, const char* reason, gpointer userData)
{
    HandlerTimer timer(HandlerKind::Watcher);
    if (!s_extension || !group)
        return;
    const guint64 pageId = GPOINTER_TO_SIZE(userData);
    WebKitWebPage* page = pageWithId(s_extension, pageId); // transfer none
    if (!page)
        return;
    JSCContext* context = jsc_value_get_context(group); // transfer none
    captureGroup(page, context, group, triggerFromName(reason));
}

GRefPtr<JSCValue> captureObject(JSCContext* context, WebKitWebPage* page)
{
    GRefPtr<JSCValue> existing = adoptGRef(jsc_context_get_value(context, kCaptureGlobal));
    if (existing && jsc_value_is_object(existing.get()))
        return existing;
    GRefPtr<JSCValue> factory
        = checked(context, evaluatePageProgram(context, "capture.js").leakRef());
    if (!factory || !jsc_value_is_function(factory.get()))
        return nullptr;
    GRefPtr<JSCValue> notify = adoptGRef(jsc_value_new_function(context, nullptr,
        G_CALLBACK(onNotify), GSIZE_TO_POINTER(webkit_web_page_get_id(page)), nullptr, G_TYPE_NONE,
        2, JSC_TYPE_VALUE, G_TYPE_STRING));
    GRefPtr<JSCValue> capture = checked(
        context, jsc_value_function_call(factory.get(), JSC_TYPE_VALUE, notify.get(), G_TYPE_NONE));
    if (!capture || !jsc_value_is_object(capture.get()))
        return nullptr;
    jsc_context_set_value(context, kCaptureGlobal, capture.get());
    // The key and pointer presses tell the user's sign-ins from a script's.
    if (GRefPtr<JSCValue> document = contextDocument(context))
        watchUserActs(document.get());
    return capture;
}

// The person's first act in a document with a candidate control: its
// watchers are set before the document hears of that act.
void onFirstActForCapture(JSCValue* document, gpointer pageId)
{
    HandlerTimer timer(HandlerKind::Watcher);
    WebKitWebPage* page = s_extension && document
        ? pageWithId(s_extension, GPOINTER_TO_SIZE(pageId))
        : nullptr; // transfer none
    if (page)
        captureObject(jsc_value_get_context(document), page); // transfer none
}

// The watchers of sign-ins that are no form submission hear only of what
// the person does, so they are set at the person's first act in the
// document; a submission sets them at once (onSubmission()). The key and
// pointer presses that tell the person's sign-ins from a script's are
// watched from now on.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS
void installIn(WebKitFrame* frame, WebKitWebPage* page)
{
    if (!frame)
        return;
    GRefPtr<JSCContext> context
        = adoptGRef(webkit_frame_get_js_context_for_script_world(frame, captureWorld()));
    GRefPtr<JSCValue> document = context ? contextDocument(context.get()) : nullptr;
    if (!document)
        return;
    GRefPtr<JSCValue> existing = adoptGRef(jsc_context_get_value(context.get(), kCaptureGlobal));
    if (existing && jsc_value_is_object(existing.get()))
        return;
    watchUserActs(document.get());
    wakeOnFirstAct(document.get(), "__pwmCaptureWait", onFirstActForCapture,
        GSIZE_TO_POINTER(webkit_web_page_get_id(page)));
}
G_GNUC_END_IGNORE_DEPRECATIONS

void onSubmission(WebKitWebFormManager*, JSCValue* form, WebKitFrame*, WebKitFrame*, gpointer page)
{
    if (!form || !WEBKIT_IS_WEB_PAGE(page))
        return;
    JSCContext* context = jsc_value_get_context(form); // transfer none
    GRefPtr<JSCValue> capture = captureObject(context, WEBKIT_WEB_PAGE(page));
    if (!capture)
        return;
    GRefPtr<JSCValue> group = checked(context,
        jsc_value_object_invoke_method(
            capture.get(), "formGroup", JSC_TYPE_VALUE, form, G_TYPE_NONE));
    if (group)
        captureGroup(WEBKIT_WEB_PAGE(page), context, group.get(), Trigger::Submit);
}

// A new document: a sign-in reported from it is not the one of the
// document before, whose login form it may show again.
void onDocumentLoadedForCapture(WebKitWebPage* page, gpointer)
{
    storeOnce().newDocument(webkit_web_page_get_id(page));
}

void onPageGone(gpointer pageId, GObject*)
{
    pendingUsernames().forgetPage(GPOINTER_TO_SIZE(pageId));
    storeOnce().forgetPage(GPOINTER_TO_SIZE(pageId));
}

} // namespace

void connectSignInCapture(WebProcessExtension* extension, WebKitWebPage* page)
{
    if (!WEBKIT_IS_WEB_PAGE(page))
        return;
    s_extension = extension;
    WebKitWebFormManager* manager
        = webkit_web_page_get_form_manager(page, captureWorld()); // transfer none
    if (!manager)
        return;
    g_signal_connect(manager, "will-send-submit-event", G_CALLBACK(onSubmission), page);
    g_signal_connect(manager, "will-submit-form", G_CALLBACK(onSubmission), page);
    g_signal_connect(page, "document-loaded", G_CALLBACK(onDocumentLoadedForCapture), nullptr);
    g_object_weak_ref(G_OBJECT(page), onPageGone, GSIZE_TO_POINTER(webkit_web_page_get_id(page)));
}

G_GNUC_BEGIN_IGNORE_DEPRECATIONS
void watchSignInsInMainFrame(WebKitWebPage* page)
{
    if (WEBKIT_IS_WEB_PAGE(page))
        installIn(webkit_web_page_get_main_frame(page), page);
}

void watchSignInsInFrame(WebKitWebPage* page, WebKitFrame* frame)
{
    if (WEBKIT_IS_WEB_PAGE(page) && frame && WEBKIT_IS_FRAME(frame))
        installIn(frame, page);
}
G_GNUC_END_IGNORE_DEPRECATIONS

} // namespace riscos::Vesk::extensions::pwmanager
