// SPDX-License-Identifier: LGPL-2.1-or-later
#include "host/MessageHandler.h"

#include "host/RepeatedLog.h"
#include "host/StoreWriter.h"

#include "shared/Password.h"
#include "shared/Protocol.h"
#include "shared/SiteKey.h"

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace riscos::Vesk::host {

namespace {

struct WipedBlock {
    char* data;
    std::size_t size;
};

void wipeBlock(gpointer p)
{
    auto* block = static_cast<WipedBlock*>(p);
    sodium_memzero(block->data, block->size);
    g_free(block->data);
    g_free(block);
}

void writeOffset(char* at, std::size_t value, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i)
        at[i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

} // namespace

GVariant* newRetrieveReply(
    const std::string& site, const std::string& username, const SecureString& password)
{
    // The serialised form of a tuple of three strings: each string with its
    // terminating zero, then the end offsets of the first two, little-endian,
    // the first one last, each in the smallest width (1, 2, 4 or 8 bytes)
    // that can address the whole value. Built by hand so that the password's
    // only copy in GLib memory is one we wipe.
    // A password whose buffer was moved away reads as the empty text.
    const char* clear = password.data() ? password.data() : "";
    const std::size_t passwordSize = std::strlen(clear);
    const std::size_t body = site.size() + 1 + username.size() + 1 + passwordSize + 1;
    std::size_t offsetSize = 1;
    while (offsetSize < 8 && body + 2 * offsetSize > (std::size_t(1) << (8 * offsetSize)) - 1)
        offsetSize *= 2;
    const std::size_t total = body + 2 * offsetSize;

    auto* block = g_new(WipedBlock, 1);
    block->data = static_cast<char*>(g_malloc0(total));
    block->size = total;
    char* p = block->data;
    std::memcpy(p, site.data(), site.size());
    const std::size_t firstEnd = site.size() + 1;
    std::memcpy(p + firstEnd, username.data(), username.size());
    const std::size_t secondEnd = firstEnd + username.size() + 1;
    std::memcpy(p + secondEnd, clear, passwordSize);
    writeOffset(p + total - offsetSize, firstEnd, offsetSize);
    writeOffset(p + total - 2 * offsetSize, secondEnd, offsetSize);
    return g_variant_new_from_data(
        G_VARIANT_TYPE("(sss)"), block->data, total, FALSE, wipeBlock, block);
}

SaveRequest::SaveRequest(CredentialStore& store, std::string site, std::string username,
    SecureString password, Kind kind)
    : m_store(store)
    , m_site(std::move(site))
    , m_username(std::move(username))
    , m_password(std::move(password))
    , m_kind(kind)
{
}

Status SaveRequest::save()
{
    if (m_decided)
        return Status::failure("the request was already decided");
    if (!m_store.isOpen())
        return Status::failure("the store is not open");
    Written written = m_written;
    m_store.writer().save(
        m_site, m_username, std::move(m_password), [written](const StoreWriter::Result& result) {
            if (written)
                written(result.status);
        });
    dismiss();
    return Status::success();
}

Status SaveRequest::neverForSite()
{
    if (m_decided)
        return Status::failure("the request was already decided");
    if (!m_store.isOpen())
        return Status::failure("the store is not open");
    m_store.writer().setNeverSave(m_site, true, {});
    dismiss();
    return Status::success();
}

void SaveRequest::dismiss()
{
    m_decided = true;
    m_password = SecureString(0u);
}

MessageHandler::MessageHandler(WebKitWebView* view, CredentialStore& store)
    : m_view(view)
    , m_store(store)
{
    if (!m_view)
        return;
    m_signal = g_signal_connect(
        m_view, "user-message-received", G_CALLBACK(onUserMessageReceived), this);
    m_loadSignal = g_signal_connect(m_view, "load-changed", G_CALLBACK(onLoadChanged), this);
    m_terminatedSignal = g_signal_connect(
        m_view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), this);
    // GTK 3 emits it when the view's window is destroyed, GTK 4 when its
    // last reference goes: either way the view is still whole.
    m_destroySignal = g_signal_connect(m_view, "destroy",
        G_CALLBACK(+[](WebKitWebView*, MessageHandler* self) { self->letViewGo(); }), this);
    watchFailedLoads();
    g_object_set_qdata(G_OBJECT(m_view), handlerQuark(), this);
    // A view attached while a load is on its way has no committed address
    // this handler can trust until that load commits; one at rest shows its
    // address.
    if (!webkit_web_view_is_loading(m_view))
        m_committedKey = site_key(webkit_web_view_get_uri(m_view));
}

MessageHandler::~MessageHandler()
{
    *m_alive = false;
    letViewGo();
}

void MessageHandler::letViewGo()
{
    if (!m_view)
        return;
    withdrawChoice();
    // The popover is the view's child: it goes while the view is whole.
    m_popup.reset();
    m_offered = SecureString(0u);
    if (g_object_get_qdata(G_OBJECT(m_view), handlerQuark()) == this)
        g_object_set_qdata(G_OBJECT(m_view), handlerQuark(), nullptr);
    for (gulong id : { m_signal, m_loadSignal, m_terminatedSignal, m_destroySignal }) {
        if (id && g_signal_handler_is_connected(m_view, id))
            g_signal_handler_disconnect(m_view, id);
    }
    m_signal = m_loadSignal = m_terminatedSignal = m_destroySignal = 0;
    m_view = nullptr;
}

namespace {

// An https page shown although its certificate did not check out (the
// browser let it through).
bool shownWithTlsErrors(WebKitWebView* view, const char* uri)
{
    if (!uri || g_ascii_strncasecmp(uri, "https:", 6))
        return false;
    GTlsCertificate* certificate = nullptr; // transfer none
    GTlsCertificateFlags errors = GTlsCertificateFlags(0);
    if (!webkit_web_view_get_tls_info(view, &certificate, &errors))
        return true; // an https page without TLS information isn't trusted either
    return errors != 0;
}

} // namespace

void MessageHandler::onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer userData)
{
    auto* self = static_cast<MessageHandler*>(userData);
    switch (event) {
    case WEBKIT_LOAD_STARTED:
        self->m_committedThisLoad = false;
        break;
    case WEBKIT_LOAD_REDIRECTED:
        break;
    case WEBKIT_LOAD_COMMITTED: {
        // At the commit the view's address is the one of the document now
        // shown; before it, it names where the view is going.
        const char* uri = webkit_web_view_get_uri(view);
        self->m_committedKey = site_key(uri);
        self->m_committedThisLoad = true;
        if (!self->m_errorPageUri.empty() && uri && self->m_errorPageUri == uri) {
            // The engine's error page for the load that failed, under its
            // address: it stays untrusted.
            self->m_errorPageUri.clear();
            self->m_untrusted = true;
        } else {
            self->m_errorPageUri.clear();
            self->m_untrusted = shownWithTlsErrors(view, uri);
        }
        if (self->m_pending) {
            if (self->m_untrusted)
                self->m_pending.reset();
            else
                self->m_pending->outcomeShown = true;
        }
        break;
    }
    case WEBKIT_LOAD_FINISHED:
        self->m_committedThisLoad = false;
        if (self->m_pending && self->m_pending->outcomeShown && !self->m_untrusted)
            self->keepPending();
        break;
    }
}

GQuark MessageHandler::handlerQuark()
{
    static const GQuark quark = g_quark_from_static_string("pwm-message-handler");
    return quark;
}

void MessageHandler::watchFailedLoads()
{
    // Emission hooks run before any handler of the signal, so a browser's
    // own handler that stops the signal (to show an error page of its own)
    // can't keep the failure from the handler. Added once per process.
    static const bool added = [] {
        for (const char* name : { "load-failed", "load-failed-with-tls-errors" }) {
            const guint id = g_signal_lookup(name, WEBKIT_TYPE_WEB_VIEW);
            if (id)
                g_signal_add_emission_hook(id, 0, onLoadFailedHook, nullptr, nullptr);
        }
        return true;
    }();
    (void)added;
}

gboolean MessageHandler::onLoadFailedHook(
    GSignalInvocationHint* hint, guint count, const GValue* values, gpointer)
{
    if (!count || !G_VALUE_HOLDS_OBJECT(&values[0]))
        return TRUE;
    GObject* view = static_cast<GObject*>(g_value_get_object(&values[0]));
    auto* self
        = view ? static_cast<MessageHandler*>(g_object_get_qdata(view, handlerQuark())) : nullptr;
    if (!self)
        return TRUE;
    // "load-failed": (load event, failing address, error);
    // "load-failed-with-tls-errors": (failing address, certificate, errors).
    GSignalQuery query;
    g_signal_query(hint->signal_id, &query);
    const guint at = query.signal_name && !std::strcmp(query.signal_name, "load-failed") ? 2 : 1;
    const char* uri = at < count && G_VALUE_HOLDS_STRING(&values[at])
        ? g_value_get_string(&values[at])
        : nullptr;
    self->loadFailed(uri);
    return TRUE;
}

void MessageHandler::loadFailed(const char* uri)
{
    // The engine commits its error page under the failed address next; up
    // to the commit of a page of its own nothing is answered or kept. A
    // sign-in whose next page failed to load has not shown that it worked.
    m_untrusted = true;
    m_committedKey.clear();
    m_errorPageUri = uri ? uri : "";
    m_pending.reset();
    // The web process is told before the error page starts to load (this
    // runs ahead of the signal's handlers, which load it), so that it sends
    // nothing from it. The parameters are floating, taken by the message,
    // which is floating too and sunk by our owner.
    if (m_view && uri && g_utf8_validate(uri, -1, nullptr)) {
        GRefPtr<WebKitUserMessage> message(webkit_user_message_new(
            protocol::kLoadFailedMessage, g_variant_new(protocol::kLoadFailedFormat, uri)));
        webkit_web_view_send_message_to_page(m_view, message.get(), nullptr, nullptr, nullptr);
    }
}

void MessageHandler::onWebProcessTerminated(
    WebKitWebView*, WebKitWebProcessTerminationReason, gpointer userData)
{
    auto* self = static_cast<MessageHandler*>(userData);
    self->m_committedKey.clear();
    self->m_pending.reset();
}

gboolean MessageHandler::onUserMessageReceived(
    WebKitWebView*, WebKitUserMessage* message, gpointer userData)
{
    auto* self = static_cast<MessageHandler*>(userData);
    const char* name = webkit_user_message_get_name(message);
    if (!name)
        return FALSE;
    if (!std::strcmp(name, protocol::kRetrieveMessage)) {
        self->handleRetrieve(message);
        return TRUE;
    }
    if (!std::strcmp(name, protocol::kStoreMessage)) {
        self->handleStore(message);
        return TRUE;
    }
    if (!std::strcmp(name, protocol::kAccountsMessage)) {
        self->handleAccounts(message);
        return TRUE;
    }
    if (!std::strcmp(name, protocol::kSignedInMessage)) {
        self->handleSignedIn(message);
        return TRUE;
    }
    return FALSE;
}

void MessageHandler::report(Event event, const char* message, const std::string& detail)
{
    if (m_observer)
        m_observer(event, message, detail);
}

std::function<void(const Status&)> MessageHandler::reportWritten(Event success)
{
    std::weak_ptr<bool> alive = m_alive;
    return [this, alive, success](const Status& s) {
        if (alive.expired() || !*alive.lock())
            return;
        if (!s) {
            report(Event::Failed, protocol::kStoreMessage, s.message);
            return;
        }
        report(success, protocol::kStoreMessage);
    };
}

void MessageHandler::refuse(const char* message, const char* reason)
{
    ++m_refused;
    // A page can make its web process send the same bad message without
    // end: a run of equal refusals is logged once, with its count. The log
    // is the process's, shared by every view.
    static RepeatedLog refusals;
    refusals.write(std::string("refused ") + message + ": " + reason);
    report(Event::Refused, message, reason);
}

bool MessageHandler::fromShownPage(const char* message, const std::string& site)
{
    if (m_untrusted) {
        refuse(message, "the page is an error page or has certificate errors");
        return false;
    }
    if (m_committedKey.empty() || site != m_committedKey) {
        refuse(message, "the site key is not the key of the page the view shows");
        return false;
    }
    return true;
}

void MessageHandler::handleRetrieve(WebKitUserMessage* message)
{
    const auto received
        = m_retrieveTimer ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point();
    const char* name = protocol::kRetrieveMessage;
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (!parameters
        || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(protocol::kRetrieveFormat))) {
        refuse(name, "the parameters are not of type \"s\"");
        return;
    }
    gsize length = 0;
    const char* key = g_variant_get_string(parameters, &length);
    if (length > CredentialStore::kMaxSiteBytes) {
        refuse(name, "the site key is too long");
        return;
    }
    const std::string site(key, length);
    if (!fromShownPage(name, site))
        return;
    // The page after a sign-in shows the site's login form again: the
    // sign-in failed, and what it sent is not kept.
    if (m_pending && m_pending->outcomeShown && m_pending->site == site) {
        m_pending.reset();
        report(Event::SignInFailed, protocol::kStoreMessage);
    }

    // A read-only store (or none) has no writer: it is read here.
    if (!m_store.isOpen() || m_store.isReadOnly()) {
        StoreWriter::Found found;
        found.status = m_store.isOpen() ? m_store.findMostRecent(site, found.credential)
                                        : Status::failure("the store is not open");
        answerRetrieve(message, site, found);
        if (m_retrieveTimer)
            m_retrieveTimer(RetrieveStretch::Reply, received);
        return;
    }
    // The lookup is made on the writer's thread, in turn with the writes
    // before it; the reply is sent when it comes back, if the view still
    // shows the site. The message is held until then (a plain reference:
    // the engine's own, floating or not, stays as it is).
    GRefPtr<WebKitUserMessage> held = adoptGRef(WEBKIT_USER_MESSAGE(g_object_ref(message)));
    std::weak_ptr<bool> alive = m_alive;
    m_store.writer().findMostRecent(
        site, [this, alive, held, site](StoreWriter::Found& found) {
            if (alive.expired() || !*alive.lock())
                return;
            const auto start = m_retrieveTimer ? std::chrono::steady_clock::now()
                                               : std::chrono::steady_clock::time_point();
            // The view may have gone, navigated or failed a load meanwhile;
            // a page no longer shown gets nothing.
            if (m_view && fromShownPage(protocol::kRetrieveMessage, site))
                answerRetrieve(held.get(), site, found);
            found.credential.reset();
            if (m_retrieveTimer)
                m_retrieveTimer(RetrieveStretch::Reply, start);
        });
    if (m_retrieveTimer)
        m_retrieveTimer(RetrieveStretch::HandOff, received);
}

void MessageHandler::answerRetrieve(
    WebKitUserMessage* message, const std::string& site, StoreWriter::Found& found)
{
    const char* name = protocol::kRetrieveMessage;
    if (!m_view)
        return;
    if (!found.status) {
        g_warning("cannot answer %s: %s", name, found.status.message.c_str());
        report(Event::Failed, name, found.status.message);
        return;
    }
    if (!found.credential) {
        report(Event::NothingStored, name);
        return;
    }
    const Credential& credential = *found.credential;
    {
        // The parameters are floating and sunk by the reply, which our owner
        // sinks; it lets the password go as soon as the reply is sent.
        GRefPtr<WebKitUserMessage> reply(webkit_user_message_new(
            name, newRetrieveReply(site, credential.info.username, credential.password)));
        webkit_user_message_send_reply(message, reply.get());
    }
    m_store.writer().markUsed(site, credential.info.username, g_get_real_time());
    found.credential.reset();
    report(Event::Answered, name);
}

void MessageHandler::handleStore(WebKitUserMessage* message)
{
    const char* name = protocol::kStoreMessage;
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(protocol::kStoreFormat))) {
        refuse(name, "the parameters are not of type \"(ssv)\"");
        return;
    }
    const char* site = nullptr;
    const char* username = nullptr;
    GVariant* boxed = nullptr;
    g_variant_get(parameters, "(&s&sv)", &site, &username, &boxed);
    GRefPtr<GVariant> serialised = adoptGRef(boxed); // "v" hands over a full reference
    if (!g_variant_is_of_type(
            serialised.get(), G_VARIANT_TYPE(protocol::kSerialisedPasswordFormat))) {
        refuse(name, "the password is not a byte array \"ay\"");
        return;
    }
    // Sizes are checked before anything is unscrambled or looked up, so a
    // page can't make the window work through megabytes.
    if (std::strlen(site) > CredentialStore::kMaxSiteBytes
        || std::strlen(username) > CredentialStore::kMaxUsernameBytes
        || g_variant_n_children(serialised.get()) > CredentialStore::kMaxPasswordBytes) {
        refuse(name, "the site key, user name or password is too long");
        return;
    }
    if (!fromShownPage(name, site))
        return;
    std::optional<Password> scrambled = Password::fromVariant(serialised.get());
    if (!scrambled) {
        refuse(name, "the password can't be read");
        return;
    }
    SecureString password = scrambled->get();
    scrambled.reset();
    if (!password.length()) {
        refuse(name, "the password is empty");
        return;
    }
    // It goes back to pages as a GVariant string: it must be UTF-8 text
    // without a zero byte.
    if (std::strlen(password.data()) != password.length()
        || !g_utf8_validate(password.data(), static_cast<gssize>(password.length()), nullptr)) {
        refuse(name, "the password is not UTF-8 text");
        return;
    }

    // It waits for the outcome. A store sent as the page was left, which
    // comes after the next page committed, has that page as its outcome.
    m_pending = std::make_unique<PendingSignIn>(
        PendingSignIn { site, username, std::move(password), m_committedThisLoad });
    report(Event::Waiting, name);
}

void MessageHandler::handleSignedIn(WebKitUserMessage* message)
{
    const char* name = protocol::kSignedInMessage;
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (!parameters
        || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(protocol::kSignedInFormat))) {
        refuse(name, "the parameters are not of type \"s\"");
        return;
    }
    gsize length = 0;
    const char* key = g_variant_get_string(parameters, &length);
    const std::string site(key, length);
    if (!fromShownPage(name, site))
        return;
    if (m_pending && m_pending->site == site)
        keepPending();
}

void MessageHandler::keepPending()
{
    std::unique_ptr<PendingSignIn> pending = std::move(m_pending);
    keep(pending->site, pending->username, std::move(pending->password));
}

void MessageHandler::keep(
    const std::string& siteText, const std::string& usernameText, SecureString password)
{
    const char* name = protocol::kStoreMessage;
    const char* site = siteText.c_str();
    const char* username = usernameText.c_str();
    bool never = false;
    Status s = m_store.isNeverSave(site, never);
    if (s && never) {
        report(Event::NeverSave, name);
        return;
    }
    std::optional<SecureString> stored;
    if (s)
        s = m_store.password(site, username, stored);
    if (!s) {
        g_warning("cannot keep a credential: %s", s.message.c_str());
        report(Event::Failed, name, s.message);
        return;
    }
    if (stored && stored->length() == password.length()
        && sodium_memcmp(stored->data(), password.data(), password.length()) == 0) {
        m_store.writer().markUsedNow(site, username,
            [written = reportWritten(Event::AlreadyStored)](
                const StoreWriter::Result& result) { written(result.status); });
        return;
    }
    const SaveRequest::Kind kind = stored ? SaveRequest::Kind::Update : SaveRequest::Kind::New;
    stored.reset();
    const bool generated = takePending(site, password);
    if (m_prompt) {
        auto request
            = std::make_unique<SaveRequest>(m_store, site, username, std::move(password), kind);
        request->setGenerated(generated);
        request->setWritten(reportWritten(Event::Saved));
        report(Event::Prompted, name);
        m_prompt(std::move(request));
        return;
    }
    if (kind == SaveRequest::Kind::Update && !m_updateWithoutPrompt) {
        report(Event::NotUpdated, name);
        return;
    }
    std::function<void(const Status&)> written = reportWritten(Event::Saved);
    std::weak_ptr<bool> alive = m_alive;
    auto done = [this, alive, written](const StoreWriter::Result& result) {
        // A row that appeared since the check (a second sign-in a moment
        // before) is not replaced unasked.
        if (result.status && result.existed) {
            if (!alive.expired() && *alive.lock())
                report(Event::NotUpdated, protocol::kStoreMessage);
            return;
        }
        written(result.status);
    };
    if (kind == SaveRequest::Kind::Update)
        m_store.writer().save(site, username, std::move(password), done);
    else
        m_store.writer().saveNew(site, username, std::move(password), done);
}

std::optional<GeneratedPassword> MessageHandler::generatePasswordForPage(
    const PasswordRequirements& page, int length)
{
    if (m_committedKey.empty())
        return std::nullopt;
    GeneratedPassword generated = generatePassword(page, length);
    if (!generated.password.length())
        return generated;
    keepPending(m_committedKey, generated.password);
    return generated;
}

void MessageHandler::keepPending(const std::string& site, const SecureString& password)
{
    if (m_pendingPasswords.size() >= kMaxPendingPasswords)
        m_pendingPasswords.erase(m_pendingPasswords.begin());
    m_pendingPasswords.push_back({ site, SecureString(password), g_get_real_time() });
}

void MessageHandler::handleAccounts(WebKitUserMessage* message)
{
    const char* name = protocol::kAccountsMessage;
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (!parameters
        || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(protocol::kAccountsFormat))) {
        refuse(name, "the parameters are not of type \"(ssuddddssiis)\"");
        return;
    }
    const char* site = nullptr;
    const char* kind = nullptr;
    guint32 control = 0;
    double x = 0, y = 0, width = 0, height = 0;
    const char* typed = nullptr;
    const char* rules = nullptr;
    gint32 minLength = -1, maxLength = -1;
    const char* pattern = nullptr;
    g_variant_get(parameters, "(&s&sudddd&s&sii&s)", &site, &kind, &control, &x, &y, &width,
        &height, &typed, &rules, &minLength, &maxLength, &pattern);
    if (std::strlen(site) > CredentialStore::kMaxSiteBytes
        || std::strlen(typed) > CredentialStore::kMaxUsernameBytes
        || std::strlen(rules) > kMaxRuleBytes || std::strlen(pattern) > kMaxRuleBytes) {
        refuse(name, "the site key, user name, rules or pattern is too long");
        return;
    }
    // A rectangle the view can hold; anything else is no control's.
    constexpr double kFar = 1e6;
    for (double v : { x, y, width, height }) {
        if (!std::isfinite(v) || v < -kFar || v > kFar) {
            refuse(name, "the rectangle is out of range");
            return;
        }
    }
    if (width < 0 || height < 0) {
        refuse(name, "the rectangle is out of range");
        return;
    }
    if (m_committedKey.empty() || m_committedKey != site) {
        refuse(name, "the site key is not the key of the page the view shows");
        return;
    }
    const bool login = !std::strcmp(kind, protocol::kAccountsKindLogin);
    const bool offer = !std::strcmp(kind, protocol::kAccountsKindNewPassword);
    if (!login && !offer) {
        if (*kind) {
            refuse(name, "unknown kind");
            return;
        }
        // The control lost focus: the popup, or the browser's own list,
        // goes with it.
        if (m_popup && m_popupControl == control)
            m_popup->close();
        if (std::shared_ptr<AccountChoice> choice = m_choice.lock(); choice && choice->m_control == control)
            withdrawChoice();
        m_offered = SecureString(0u);
        return;
    }
    if (!m_popup)
        m_popup = std::make_unique<AccountPopup>(m_view);
    // The page's CSS pixels, scaled by the view's zoom.
    const double zoom = webkit_web_view_get_zoom_level(m_view);
    GdkRectangle at { static_cast<int>(x * zoom), static_cast<int>(y * zoom),
        std::max(1, static_cast<int>(width * zoom)), std::max(1, static_cast<int>(height * zoom)) };
    if (login) {
        showAccounts(site, control, at, typed, message);
        return;
    }
    showOffer(site, control, at, { rules, minLength, maxLength, pattern }, message);
}

namespace {

// The "(as)" reply to an accounts message: the user names listed.
void replyListed(WebKitUserMessage* message, const std::vector<std::string>& listed)
{
    GVariantBuilder names;
    g_variant_builder_init(&names, G_VARIANT_TYPE("as"));
    for (const std::string& label : listed)
        g_variant_builder_add(&names, "s", label.c_str());
    // Floating, sunk by the reply, which our owner sinks.
    GRefPtr<WebKitUserMessage> reply(
        webkit_user_message_new(protocol::kAccountsMessage, g_variant_new("(as)", &names)));
    webkit_user_message_send_reply(message, reply.get());
}

} // namespace

AccountChoice::AccountChoice(
    Kind kind, MessageHandler& handler, std::string site, guint32 control, const GdkRectangle& at)
    : m_kind(kind)
    , m_handler(handler)
    , m_alive(handler.m_alive)
    , m_site(std::move(site))
    , m_control(control)
    , m_at(at)
{
}

Status AccountChoice::pick(const std::string& username)
{
    if (m_kind != Kind::Accounts)
        return Status::failure("the choice offers a password, not accounts");
    if (m_decided)
        return Status::failure("the choice was already decided");
    if (std::find(m_usernames.begin(), m_usernames.end(), username) == m_usernames.end())
        return Status::failure("the account is not one of the choice's");
    if (m_alive.expired() || !*m_alive.lock())
        return Status::failure("the view is no longer attached");
    m_decided = true;
    return m_handler.pickAccount(m_site, m_control, username);
}

Status AccountChoice::take()
{
    if (m_kind != Kind::Offer)
        return Status::failure("the choice offers accounts, not a password");
    if (m_decided)
        return Status::failure("the choice was already decided");
    if (m_alive.expired() || !*m_alive.lock())
        return Status::failure("the view is no longer attached");
    m_decided = true;
    m_handler.takeOffer(m_site, m_control, m_password);
    m_password = SecureString(0u);
    return Status::success();
}

void AccountChoice::dismiss()
{
    m_decided = true;
    m_password = SecureString(0u);
}

void AccountChoice::withdraw()
{
    if (m_decided)
        return;
    dismiss();
    m_withdrawn = true;
    if (Withdrawn withdrawn = std::move(m_onWithdrawn))
        withdrawn();
}

bool MessageHandler::offerToChooser(const std::shared_ptr<AccountChoice>& choice)
{
    // A newer choice for the view replaces the one its browser shows.
    withdrawChoice();
    if (!m_chooser || !m_chooser(choice)) {
        choice->m_decided = true;
        return false;
    }
    if (!choice->decided())
        m_choice = choice;
    if (m_popup)
        m_popup->close();
    m_offered = SecureString(0u);
    return true;
}

void MessageHandler::withdrawChoice()
{
    std::shared_ptr<AccountChoice> choice = m_choice.lock();
    m_choice.reset();
    if (choice)
        choice->withdraw();
}

Status MessageHandler::pickAccount(
    const std::string& site, guint32 control, const std::string& username)
{
    if (!m_view)
        return Status::failure("the view is gone");
    std::optional<SecureString> password;
    Status s = m_store.isOpen() ? m_store.password(site, username, password)
                                : Status::failure("the store is not open");
    if (s && !password)
        s = Status::failure("the account is no longer stored");
    if (!s) {
        report(Event::Failed, protocol::kPickMessage, s.message);
        return s;
    }
    // The parameters are floating, sunk by the message, which our owner
    // sinks; the password's block is wiped when it goes.
    GRefPtr<WebKitUserMessage> pick(webkit_user_message_new(protocol::kPickMessage,
        g_variant_new("(u@(sss))", control, newRetrieveReply(site, username, *password))));
    webkit_web_view_send_message_to_page(m_view, pick.get(), nullptr, nullptr, nullptr);
    // The picked account may be another than the site's most recent: its
    // use is written in turn, before any lookup asked after it.
    m_store.writer().markUsedNow(site, username);
    report(Event::Answered, protocol::kPickMessage);
    return Status::success();
}

void MessageHandler::takeOffer(const std::string& site, guint32 control, const SecureString& password)
{
    if (!m_view)
        return;
    // Kept at once: the sign-up may work while its store message never
    // comes.
    keepPending(site, password);
    GRefPtr<WebKitUserMessage> offer(webkit_user_message_new(protocol::kOfferMessage,
        g_variant_new("(u@(sss))", control, newRetrieveReply(site, std::string(), password))));
    webkit_web_view_send_message_to_page(m_view, offer.get(), nullptr, nullptr, nullptr);
    report(Event::Answered, protocol::kOfferMessage);
}

void MessageHandler::showAccounts(const std::string& site, guint32 control, const GdkRectangle& at,
    const std::string& typed, WebKitUserMessage* message)
{
    const char* name = protocol::kAccountsMessage;
    // Typing into the control while the list shows filters it.
    if (m_popup->isOpen() && m_popupSite == site && m_popupControl == control
        && m_popupKind == "login") {
        m_popup->setFilter(typed);
        replyListed(message, m_popup->shownLabels());
        return;
    }
    std::vector<CredentialInfo> all;
    Status s = m_store.isOpen() ? m_store.list(all) : Status::failure("the store is not open");
    if (!s) {
        report(Event::Failed, name, s.message);
        return;
    }
    std::vector<CredentialInfo> accounts;
    for (CredentialInfo& info : all) {
        if (info.site == site)
            accounts.push_back(std::move(info));
    }
    // The most recently used first.
    std::stable_sort(
        accounts.begin(), accounts.end(), [](const CredentialInfo& a, const CredentialInfo& b) {
            return a.lastUsed > b.lastUsed;
        });
    std::vector<std::string> usernames;
    for (const CredentialInfo& info : accounts)
        usernames.push_back(info.username);
    if (!usernames.empty()) {
        std::shared_ptr<AccountChoice> choice(
            new AccountChoice(AccountChoice::Kind::Accounts, *this, site, control, at));
        choice->m_typed = typed;
        choice->m_usernames = usernames;
        if (offerToChooser(choice)) {
            std::vector<std::string> listed;
            for (const std::string& username : usernames) {
                if (AccountPopup::startsWith(username, typed))
                    listed.push_back(username);
            }
            replyListed(message, listed);
            return;
        }
    }
    std::vector<AccountPopup::Item> items;
    for (const std::string& username : usernames)
        items.push_back({ username, {} });
    m_offered = SecureString(0u);
    m_popupSite = site;
    m_popupControl = control;
    m_popupKind = "login";
    std::weak_ptr<bool> alive = m_alive;
    m_popup->show(at, items, typed, [this, alive, site, control, usernames](std::size_t index) {
        if (alive.expired() || !*alive.lock() || index >= usernames.size())
            return;
        pickAccount(site, control, usernames[index]);
    });
    replyListed(message, m_popup->shownLabels());
}

void MessageHandler::showOffer(const std::string& site, guint32 control, const GdkRectangle& at,
    const PasswordRequirements& requirements, WebKitUserMessage* message)
{
    const char* name = protocol::kAccountsMessage;
    if (!(m_popup->isOpen() && m_popupSite == site && m_popupControl == control
            && m_popupKind == "offer")) {
        GeneratedPassword generated = generatePassword(requirements);
        if (!generated.password.length()) {
            report(Event::Failed, name, generated.note);
            return;
        }
        std::shared_ptr<AccountChoice> choice(
            new AccountChoice(AccountChoice::Kind::Offer, *this, site, control, at));
        choice->m_password = std::move(generated.password);
        if (!generated.requirementsMet)
            choice->m_note = generated.note;
        if (offerToChooser(choice)) {
            replyListed(message, {});
            return;
        }
        generated.password = std::move(choice->m_password);
        std::string detail(generated.password.data(), generated.password.length());
        if (!generated.requirementsMet)
            detail += "\nThis site's rules can't be met: " + generated.note;
        m_offered = std::move(generated.password);
        m_popupSite = site;
        m_popupControl = control;
        m_popupKind = "offer";
        std::weak_ptr<bool> alive = m_alive;
        m_popup->show(at, { { "Use a strong password", detail } }, std::string(),
            [this, alive, site, control](std::size_t) {
                if (alive.expired() || !*alive.lock() || !m_offered.length())
                    return;
                takeOffer(site, control, m_offered);
                m_offered = SecureString(0u);
            });
        std::fill(detail.begin(), detail.end(), '\0');
    }
    replyListed(message, {});
}

bool MessageHandler::takePending(const std::string& site, const SecureString& password)
{
    for (auto it = m_pendingPasswords.begin(); it != m_pendingPasswords.end(); ++it) {
        if (it->site == site && it->password.length() == password.length()
            && sodium_memcmp(it->password.data(), password.data(), password.length()) == 0) {
            m_pendingPasswords.erase(it);
            return true;
        }
    }
    return false;
}

} // namespace riscos::Vesk::host
