// SPDX-License-Identifier: LGPL-2.1-or-later
#include "extension/page/AccountPicker.h"

#include "extension/page/ErrorPages.h"

#include "extension/rules/LoginDetection.h"
#include "extension/page/PageData.h"
#include "extension/page/PageForms.h"
#include "extension/page/ScriptEvaluation.h"
#include "shared/GRefPtr.h"
#include "shared/Protocol.h"
#include "shared/SecureString.h"
#include "shared/SiteKey.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace riscos::Vesk::extensions::pwmanager {

namespace {

// One control the UI process was asked about, with the inputs a pick
// writes: a login form's user-name and password inputs, or a new-password
// input and its confirmations.
struct HeldControl {
    // The document the input was in when the user acted on it. onUserMessage checks that it is
    // still current before it writes a value.
    GRefPtr<JSCValue> document;
    std::string siteKey;
    bool mainFrame = true;
    bool login = true;
    // elements, tags and types run in parallel: hold() in onControlEvent appends to all three, so
    // one index serves them all. For a new password, the input the user acted on comes first and
    // its confirmations follow.
    std::vector<GRefPtr<JSCValue>> elements;
    std::vector<std::string> tags, types;
    // -1 means the form has no such input; write() in onUserMessage skips negative indices.
    int username = -1; // login: the user-name input among elements
    int password = -1; // login: the password input
    // Set by onAccountsReply and cleared on blur. While it is false, typing sends no request.
    bool listShown = false; // the UI process's reply listed accounts
};

// Kept per page. The key is the number the UI process gets in a request and sends back with a
// pick, so a message finds its inputs without holding any script value.
struct PickerState {
    std::map<guint32, HeldControl> controls;
    // The next unused number. onControlEvent advances it when an element has taken it.
    guint32 next = 1;
};

constexpr char kPickerKey[] = "pwmanager-picker";

// The event, reply and message handlers all reach the state through this one key, so they share
// the same controls and counter.
PickerState& pickerState(WebKitWebPage* page)
{
    return pageData<PickerState>(page, kPickerKey);
}

// The context comes back borrowed, so the GRefPtr is constructed and takes a reference of its own.
// adoptGRef, used here for transfer-full results, would release a reference we never had.
GRefPtr<JSCContext> contextOf(JSCValue* value)
{
    return value ? GRefPtr<JSCContext>(jsc_value_get_context(value)) : nullptr; // transfer none
}

// The watchers of the context, defined on first use.
GRefPtr<JSCValue> picker(JSCContext* context)
{
    return pageProgramObject(context, "__pwmPicker", "picker.js");
}

// Calls a function of the watchers' object by name. A missing object, a property that is no
// function and a thrown exception all give null, so callers test the result and its type before
// they use it. A pending exception is cleared here, so it does not leak into the next evaluation.
GRefPtr<JSCValue> callPicker(
    JSCContext* context, const char* name, const std::vector<JSCValue*>& arguments)
{
    GRefPtr<JSCValue> object = picker(context);
    if (!object)
        return nullptr;
    GRefPtr<JSCValue> function
        = adoptGRef(jsc_value_object_get_property(object.get(), name)); // full
    if (!function || !jsc_value_is_function(function.get()))
        return nullptr;
    // The C API takes a non-const array, hence the cast. The vector holds borrowed pointers, so
    // the caller's references must last until the call returns.
    GRefPtr<JSCValue> result = adoptGRef(jsc_value_function_callv(function.get(),
        static_cast<guint>(arguments.size()), const_cast<JSCValue**>(arguments.data()))); // full
    if (clearException(context))
        return nullptr;
    return result;
}

// The type is tested first because jsc_value_to_string would also turn a number or an object into
// text; here those count as empty.
std::string text(JSCValue* value)
{
    if (!value || !jsc_value_is_string(value))
        return {};
    GUniquePtr<char> chars(jsc_value_to_string(value)); // transfer full
    return chars ? std::string(chars.get()) : std::string();
}

// An index past the end gives an undefined value, not null, so text() and number() still check the
// type of what they get.
GRefPtr<JSCValue> at(JSCValue* array, guint index)
{
    if (!array || !jsc_value_is_array(array))
        return nullptr;
    GRefPtr<JSCValue> item
        = adoptGRef(jsc_value_object_get_property_at_index(array, index)); // full
    clearException(contextOf(array).get());
    return item;
}

// Anything but a number reads as 0. If the "rect" call fails in sendAccounts, the request
// therefore goes out with a rectangle of four zeros.
double number(JSCValue* array, guint index)
{
    GRefPtr<JSCValue> item = at(array, index);
    return item && jsc_value_is_number(item.get()) ? jsc_value_to_double(item.get()) : 0;
}

// An empty key means the page has no address or site_key() found none for it; onControlEvent then
// asks nothing.
std::string pageKey(WebKitWebPage* page)
{
    const char* address = webkit_web_page_get_uri(page); // transfer none
    return address ? site_key(address) : std::string();
}

// A password input that takes a new password: it says so, or it is one of
// two or more password inputs of its form that is not the current one (of
// three, the first is taken as the current).
bool takesNewPassword(const std::vector<ControlDescription>& controls, int index)
{
    const ControlDescription& c = controls[index];
    if (c.type != "password")
        return false;
    // The autocomplete hint outranks the count below, so a lone password input marked
    // "new-password" qualifies. find() matches it among other tokens too.
    if (c.autocomplete.find("new-password") != std::string::npos)
        return true;
    if (c.autocomplete.find("current-password") != std::string::npos)
        return false;
    std::vector<int> passwords;
    // Walking the controls in order keeps the positions ascending, so passwords[0] is the first
    // password input of the group.
    for (std::size_t i = 0; i < controls.size(); ++i) {
        if (controls[i].group == c.group && controls[i].type == "password")
            passwords.push_back(static_cast<int>(i));
    }
    if (passwords.size() < 2)
        return false;
    // With password inputs at 2, 4 and 5, index 2 gives false while 4 and 5 give true. With just 2
    // and 4, both give true.
    return !(passwords.size() >= 3 && passwords[0] == index);
}

// Declared ahead because onControlEvent calls it, while the definition needs onAccountsReply as
// its callback.
void sendAccounts(WebKitWebPage* page, guint32 control, const HeldControl& held, const char* kind,
    JSCValue* element, const std::string& typed);

// The user acted on an input of a watched document.
void onControlEvent(JSCValue* element, JSCValue* what, gpointer data)
{
    // The script function can outlive the page, so it holds the page weakly. g_weak_ref_get gives
    // a strong reference for the length of this call, or null once the page is gone.
    auto* weak = static_cast<GWeakRef*>(data);
    GRefPtr<WebKitWebPage> page
        = adoptGRef(static_cast<WebKitWebPage*>(g_weak_ref_get(weak))); // full
    if (!page || !element || !jsc_value_is_object(element))
        return;
    const std::string event = text(what);
    GRefPtr<JSCContext> context = contextOf(element);
    GRefPtr<JSCValue> document = callPicker(context.get(), "doc", { element });
    if (!document || !jsc_value_is_object(document.get()))
        return;
    PickerState& state = pickerState(page.get());
    // The script is offered the next free number and answers with the element's number. With next
    // at 4, an answer of 4 means the number was taken and next becomes 5; an answer of 2 means the
    // element already had one and next stays 4.
    GRefPtr<JSCValue> next = adoptGRef(jsc_value_new_number(context.get(), state.next)); // full
    GRefPtr<JSCValue> numbered = callPicker(context.get(), "number", { element, next.get() });
    if (!numbered || !jsc_value_is_number(numbered.get()))
        return;
    const auto control = static_cast<guint32>(jsc_value_to_double(numbered.get()));
    if (control == state.next)
        ++state.next;

    // Leaving a control sends a request with an empty kind, and none if the control was never
    // held. The entry stays in the map, so a pick that arrives after the blur can still be
    // written.
    if (event == "blur") {
        auto held = state.controls.find(control);
        if (held != state.controls.end()) {
            held->second.listShown = false;
            sendAccounts(page.get(), control, held->second, "", element, std::string());
        }
        return;
    }
    if (event == "input") {
        // Typing filters a list that shows; it opens none.
        auto held = state.controls.find(control);
        if (held == state.controls.end() || !held->second.login || !held->second.listShown)
            return;
        GRefPtr<JSCValue> typed = callPicker(context.get(), "value", { element });
        // The held entry is reused without detecting the forms again; just the filter text is read
        // anew.
        sendAccounts(page.get(), control, held->second, protocol::kAccountsKindLogin, element,
            text(typed.get()));
        return;
    }

    // Any event but blur and input gets here, and the forms are detected afresh each time, since
    // the document may have changed. The key must be valid UTF-8 because it goes into a GVariant
    // string.
    const std::string key = pageKey(page.get());
    if (key.empty() || !g_utf8_validate(key.c_str(), -1, nullptr))
        return;
    // A sub-frame is served only when its own address has the same site key as the page, so a
    // frame of another site asks for nothing.
    const bool mainFrame = documentIsTop(document.get());
    if (!mainFrame && site_key(documentAddress(document.get()).c_str()) != key)
        return;
    // found.elements and found.controls describe the same inputs in the same order, so the
    // element's index in the first is its position in the second.
    DocumentControls found = describeDocument(document.get(), FormDetection::Extended);
    GRefPtr<JSCValue> index
        = callPicker(context.get(), "indexIn", { found.elements.get(), element });
    if (!found.elements || !index || !jsc_value_is_number(index.get()))
        return;
    const int position = static_cast<int>(jsc_value_to_double(index.get()));
    // The index comes from script, so it is checked against the vector before it is used as a
    // subscript.
    if (position < 0 || static_cast<std::size_t>(position) >= found.controls.size())
        return;

    HeldControl held;
    held.document = document;
    held.siteKey = key;
    held.mainFrame = mainFrame;
    // Turns a document position into an index of the held vectors. With a user name at 5 and a
    // password at 7, the calls return 0 and 1.
    auto hold = [&](int i) {
        held.elements.push_back(controlElement(found, i));
        held.tags.push_back(found.controls[i].tag);
        held.types.push_back(found.controls[i].type);
        return static_cast<int>(held.elements.size()) - 1;
    };
    bool known = false;
    // The first login form that has this input in either role wins. Both of its inputs are held,
    // so a pick made at one can fill the other.
    for (const FillTarget& target : detectLoginForms(found.controls, FormDetection::Extended)) {
        if (target.username != position && target.password != position)
            continue;
        held.login = true;
        if (target.username >= 0)
            held.username = hold(target.username);
        if (target.password >= 0)
            held.password = hold(target.password);
        known = true;
        break;
    }
    // Tried after login detection, so an input that belongs to a detected login form is never
    // treated as a new password here.
    if (!known && takesNewPassword(found.controls, position)) {
        held.login = false;
        hold(position);
        // Its confirmation: the password inputs of the form after it that
        // are not the current password.
        for (std::size_t i = position + 1; i < found.controls.size(); ++i) {
            const ControlDescription& c = found.controls[i];
            if (c.group == found.controls[position].group && c.type == "password"
                && c.autocomplete.find("current-password") == std::string::npos)
                hold(static_cast<int>(i));
        }
        known = true;
    }
    // The input is neither kind: nothing is sent, and an entry held earlier for this control stays
    // as it was.
    if (!known)
        return;
    // Only what the user typed filters the list, not what a fill wrote.
    std::string typed;
    if (held.login && held.username >= 0
        && webkit_web_form_manager_input_element_is_user_edited(
            held.elements[held.username].get())) {
        GRefPtr<JSCValue> value
            = callPicker(context.get(), "value", { held.elements[held.username].get() });
        typed = text(value.get());
    }
    // Replaces what was held for this number, so listShown is false again until the reply arrives.
    // References to std::map entries survive other insertions.
    HeldControl& kept = state.controls[control] = std::move(held);
    sendAccounts(page.get(), control, kept,
        kept.login ? protocol::kAccountsKindLogin : protocol::kAccountsKindNewPassword, element,
        typed);
}

// Carries the control's number instead of a pointer to its HeldControl, since the entry may be
// replaced before the reply comes. sendAccounts allocates one per request and onAccountsReply
// frees it.
struct AccountsReply {
    GWeakRef page;
    guint32 control;
};

void onAccountsReply(GObject* source, GAsyncResult* result, gpointer data)
{
    auto* reply = static_cast<AccountsReply*>(data);
    GRefPtr<WebKitWebPage> page
        = adoptGRef(static_cast<WebKitWebPage*>(g_weak_ref_get(&reply->page))); // full
    const guint32 control = reply->control;
    // What is needed has been copied out, so the record is freed here, ahead of the returns below.
    g_weak_ref_clear(&reply->page);
    delete reply;
    if (!WEBKIT_IS_WEB_PAGE(source))
        return;
    GUniqueOutPtr<GError> error;
    // On failure the message is null, which counts further down as a reply that listed nothing.
    GRefPtr<WebKitUserMessage> message = adoptGRef(webkit_web_page_send_message_to_view_finish(
        WEBKIT_WEB_PAGE(source), result, error.outPtr())); // full
    if (!page)
        return;
    GVariant* parameters = message ? webkit_user_message_get_parameters(message.get()) : nullptr;
    PickerState& state = pickerState(page.get());
    auto held = state.controls.find(control);
    if (held == state.controls.end())
        return;
    bool listed = false;
    // The format is checked before the child is read; a reply of another shape leaves listed
    // false.
    if (parameters
        && g_variant_is_of_type(parameters, G_VARIANT_TYPE(protocol::kAccountsReplyFormat))) {
        GRefPtr<GVariant> names
            = adoptGRef(g_variant_get_child_value(parameters, 0)); // transfer full
        listed = g_variant_n_children(names.get()) > 0;
    }
    held->second.listShown = listed;
}

// Sends one request for a held control and leaves the answer to onAccountsReply. The rectangle is
// read at each call, because the input may have moved since the last one.
void sendAccounts(WebKitWebPage* page, guint32 control, const HeldControl& held, const char* kind,
    JSCValue* element, const std::string& typed)
{
    GRefPtr<JSCContext> context = contextOf(element);
    GRefPtr<JSCValue> rect = callPicker(context.get(), "rect", { element });
    std::string rules, pattern;
    // For a login control these stay at -1 and the texts stay empty, since just new-password
    // inputs have their requirements read.
    int minLength = -1, maxLength = -1;
    if (!held.login) {
        GRefPtr<JSCValue> requirements = callPicker(context.get(), "requirements", { element });
        rules = text(at(requirements.get(), 0).get());
        minLength = static_cast<int>(number(requirements.get(), 1));
        maxLength = static_cast<int>(number(requirements.get(), 2));
        pattern = text(at(requirements.get(), 3).get());
    }
    // typed holds whatever the page's input contained and must be valid UTF-8 for the GVariant. On
    // an error page nothing is sent, not even the request for a blur.
    if (!g_utf8_validate(typed.c_str(), -1, nullptr) || showsErrorPage(page))
        return;
    // g_variant_new: floating, sunk by webkit_user_message_new; the message
    // is floating too and sunk by our owner.
    GRefPtr<WebKitUserMessage> message(webkit_user_message_new(protocol::kAccountsMessage,
        g_variant_new(protocol::kAccountsFormat, held.siteKey.c_str(), kind, control,
            number(rect.get(), 0), number(rect.get(), 1), number(rect.get(), 2),
            number(rect.get(), 3), typed.c_str(), rules.c_str(), minLength, maxLength,
            pattern.c_str())));
    // Ownership passes to the callback, which GIO's asynchronous convention runs once per send.
    auto* reply = new AccountsReply;
    g_weak_ref_init(&reply->page, page);
    reply->control = control;
    webkit_web_page_send_message_to_view(page, message.get(), nullptr, onAccountsReply, reply);
}

// A pick or an offer: written into the held inputs, if the page still
// shows their document on the site they were asked for.
gboolean onUserMessage(WebKitWebPage* page, WebKitUserMessage* message, gpointer)
{
    const char* name = webkit_user_message_get_name(message);
    const bool pick = name && !std::strcmp(name, protocol::kPickMessage);
    const bool offer = name && !std::strcmp(name, protocol::kOfferMessage);
    // FALSE passes the message on to the page's other handlers, such as the one for failed loads.
    // A message with one of our two names is answered with TRUE even when it is refused below.
    if (!pick && !offer)
        return FALSE;
    GVariant* parameters = webkit_user_message_get_parameters(message);
    // g_variant_get requires a matching type, so the format is tested before the values are
    // unpacked.
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(protocol::kPickFormat)))
        return TRUE;
    guint32 control = 0;
    const char* site = nullptr;
    const char* username = nullptr;
    const char* password = nullptr;
    // The & in the format makes the strings point into the message's own data: the password is not
    // copied, and the pointers hold as long as the message does.
    g_variant_get(parameters, "(u(&s&s&s))", &control, &site, &username, &password); // borrowed
    PickerState& state = pickerState(page);
    auto found = state.controls.find(control);
    if (found == state.controls.end())
        return TRUE;
    const HeldControl& held = found->second;
    // A pick fits a login entry and an offer a new-password entry. The site named in the message
    // must equal both the one held at the request and the page's present one, so a message that
    // arrives after a navigation to another site writes nothing.
    if (held.login != pick || held.siteKey != site || pageKey(page) != site
        || !documentIsCurrent(held.document.get()))
        return TRUE;
    if (!held.mainFrame && site_key(documentAddress(held.document.get()).c_str()) != held.siteKey)
        return TRUE;
    // Asks the script side about each input just before writing, with the type it had when it was
    // held. Any answer but a boolean true skips that input and leaves the others unaffected.
    auto write = [&](int i, const char* value) {
        if (i < 0 || !held.elements[i])
            return;
        GRefPtr<JSCContext> context = contextOf(held.elements[i].get());
        GRefPtr<JSCValue> type
            = adoptGRef(jsc_value_new_string(context.get(), held.types[i].c_str())); // full
        GRefPtr<JSCValue> ok = callPicker(
            context.get(), "writable", { held.elements[i].get(), held.document.get(), type.get() });
        if (ok && jsc_value_is_boolean(ok.get()) && jsc_value_to_boolean(ok.get()))
            fillElement(held.elements[i].get(), held.tags[i], value);
    };
    if (pick) {
        write(held.username, username);
        write(held.password, password);
    } else {
        // An offered password goes into the input and its confirmations alike; the message's user
        // name is not used.
        for (std::size_t i = 0; i < held.elements.size(); ++i)
            write(static_cast<int>(i), password);
    }
    return TRUE;
}

} // namespace

void watchForAccountRequests(WebKitWebPage* page, JSCValue* document)
{
    if (!page || !document)
        return;
    GRefPtr<JSCContext> context = contextOf(document);
    // Tested before the weak reference is allocated, so this return leaves nothing to free.
    if (!picker(context.get()))
        return;
    auto* weak = new GWeakRef;
    g_weak_ref_init(weak, page);
    // A function of our world that calls back with the input and the act;
    // it holds the page weakly, freed with the function.
    GRefPtr<JSCValue> notify = adoptGRef(jsc_value_new_function(
        context.get(), nullptr, G_CALLBACK(onControlEvent), weak,
        [](gpointer data) {
            auto* ref = static_cast<GWeakRef*>(data);
            g_weak_ref_clear(ref);
            delete ref;
        },
        G_TYPE_NONE, 2, JSC_TYPE_VALUE, JSC_TYPE_VALUE)); // transfer full
    // Our own reference to notify ends with this function. From then on the script side keeps it
    // alive, and the destroy callback above frees the weak reference once it is let go.
    callPicker(context.get(), "install", { document, notify.get() });
}

void connectAccountPicker(WebKitWebPage* page)
{
    // No user data is needed, since the handler finds its state through the page.
    g_signal_connect_data(page, "user-message-received", G_CALLBACK(onUserMessage), nullptr,
        nullptr, GConnectFlags(0));
}

} // namespace riscos::Vesk::extensions::pwmanager
