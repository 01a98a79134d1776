// SPDX-License-Identifier: LGPL-2.1-or-later
// The GObject interface of the browser side, made of its C++ classes: the
// manager owns a CredentialStore, hands web contexts to setUpPasswordManager()
// and keeps a MessageHandler for every web view it is attached to, whose
// save prompt becomes the "save-requested" signal. The store calls for a
// settings page run in a GTask thread, each over a connection of its own to
// the store's files, so that the main loop never waits for the disk, the
// keyring or another process's lock.
#include "host/gobject/pw-manager.h"

#include "host/CredentialStore.h"
#include "host/CsvTransfer.h"
#include "host/ExtensionSetup.h"
#include "host/FileIO.h"
#include "host/MessageHandler.h"
#include "host/SecretBytes.h"
#include "shared/GRefPtr.h"

#include <dlfcn.h>

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <vector>

using namespace riscos::Vesk::host;
using riscos::adoptGRef;
using riscos::GRefPtr;
using riscos::GUniquePtr;
using riscos::SecureString;

G_DEFINE_ENUM_TYPE(PwManagerFormDetection, pw_manager_form_detection,
    G_DEFINE_ENUM_VALUE(PW_MANAGER_FORM_DETECTION_NAMES, "names"),
    G_DEFINE_ENUM_VALUE(PW_MANAGER_FORM_DETECTION_EXTENDED, "extended"))

G_DEFINE_ENUM_TYPE(PwManagerSaveKind, pw_manager_save_kind,
    G_DEFINE_ENUM_VALUE(PW_MANAGER_SAVE_KIND_NEW, "new"),
    G_DEFINE_ENUM_VALUE(PW_MANAGER_SAVE_KIND_UPDATE, "update"))

G_DEFINE_ENUM_TYPE(PwManagerError, pw_manager_error,
    G_DEFINE_ENUM_VALUE(PW_MANAGER_ERROR_FAILED, "failed"),
    G_DEFINE_ENUM_VALUE(PW_MANAGER_ERROR_INVALID_ARGUMENT, "invalid-argument"),
    G_DEFINE_ENUM_VALUE(PW_MANAGER_ERROR_NOT_FOUND, "not-found"),
    G_DEFINE_ENUM_VALUE(PW_MANAGER_ERROR_DECIDED, "decided"),
    G_DEFINE_ENUM_VALUE(PW_MANAGER_ERROR_FILE, "file"),
    G_DEFINE_ENUM_VALUE(PW_MANAGER_ERROR_WITHDRAWN, "withdrawn"))

G_DEFINE_QUARK(pw-manager-error-quark, pw_manager_error)

namespace {

constexpr const char* kNoStore = "the manager has no store: make it with pw_manager_manager_new()";

void setError(GError** error, PwManagerError code, const std::string& message)
{
    g_set_error_literal(error, PW_MANAGER_ERROR, code, message.c_str());
}

GError* newError(PwManagerError code, const std::string& message)
{
    return g_error_new_literal(PW_MANAGER_ERROR, code, message.c_str());
}

} // namespace

// ---------------------------------------------------------------------------
// PwManagerCredential

struct _PwManagerCredential {
    GObject parent;
    CredentialInfo info;
};

G_DEFINE_FINAL_TYPE(PwManagerCredential, pw_manager_credential, G_TYPE_OBJECT)

static void pw_manager_credential_finalize(GObject* object)
{
    PW_MANAGER_CREDENTIAL(object)->info.~CredentialInfo();
    G_OBJECT_CLASS(pw_manager_credential_parent_class)->finalize(object);
}

static void pw_manager_credential_class_init(PwManagerCredentialClass* klass)
{
    G_OBJECT_CLASS(klass)->finalize = pw_manager_credential_finalize;
}

static void pw_manager_credential_init(PwManagerCredential* self)
{
    new (&self->info) CredentialInfo();
}

static PwManagerCredential* newCredential(CredentialInfo info)
{
    auto* self = PW_MANAGER_CREDENTIAL(g_object_new(PW_MANAGER_TYPE_CREDENTIAL, nullptr));
    self->info = std::move(info);
    return self;
}

/**
 * pw_manager_credential_get_site:
 * @self: a credential
 *
 * Returns: the site key of the login ("https://example.org", say)
 */
const char* pw_manager_credential_get_site(PwManagerCredential* self)
{
    g_return_val_if_fail(PW_MANAGER_IS_CREDENTIAL(self), nullptr);
    return self->info.site.c_str();
}

/**
 * pw_manager_credential_get_username:
 * @self: a credential
 *
 * Returns: the user name of the login
 */
const char* pw_manager_credential_get_username(PwManagerCredential* self)
{
    g_return_val_if_fail(PW_MANAGER_IS_CREDENTIAL(self), nullptr);
    return self->info.username.c_str();
}

/**
 * pw_manager_credential_get_created:
 * @self: a credential
 *
 * Returns: when the login was stored, in microseconds since the Unix epoch
 */
gint64 pw_manager_credential_get_created(PwManagerCredential* self)
{
    g_return_val_if_fail(PW_MANAGER_IS_CREDENTIAL(self), 0);
    return self->info.created;
}

/**
 * pw_manager_credential_get_last_used:
 * @self: a credential
 *
 * Returns: when the login was last filled or saved, in microseconds since
 *   the Unix epoch
 */
gint64 pw_manager_credential_get_last_used(PwManagerCredential* self)
{
    g_return_val_if_fail(PW_MANAGER_IS_CREDENTIAL(self), 0);
    return self->info.lastUsed;
}

// ---------------------------------------------------------------------------
// PwManagerSaveRequest

namespace {

// The request borrows the manager's store, so it keeps the manager: a
// browser may hold a request longer than its manager.
struct SaveRequestData {
    GRefPtr<PwManagerManager> manager;
    std::unique_ptr<SaveRequest> request; // destroyed first
};

} // namespace

struct _PwManagerSaveRequest {
    GObject parent;
    SaveRequestData d;
};

G_DEFINE_FINAL_TYPE(PwManagerSaveRequest, pw_manager_save_request, G_TYPE_OBJECT)

static void pw_manager_save_request_finalize(GObject* object)
{
    // An undecided request forgets its login here; the password is wiped.
    PW_MANAGER_SAVE_REQUEST(object)->d.~SaveRequestData();
    G_OBJECT_CLASS(pw_manager_save_request_parent_class)->finalize(object);
}

static void pw_manager_save_request_class_init(PwManagerSaveRequestClass* klass)
{
    G_OBJECT_CLASS(klass)->finalize = pw_manager_save_request_finalize;
}

static void pw_manager_save_request_init(PwManagerSaveRequest* self)
{
    new (&self->d) SaveRequestData();
}

/**
 * pw_manager_save_request_get_site:
 * @self: a save request
 *
 * Returns: the site key the login is for
 */
const char* pw_manager_save_request_get_site(PwManagerSaveRequest* self)
{
    g_return_val_if_fail(PW_MANAGER_IS_SAVE_REQUEST(self), nullptr);
    return self->d.request->site().c_str();
}

/**
 * pw_manager_save_request_get_username:
 * @self: a save request
 *
 * Returns: the user name of the login
 */
const char* pw_manager_save_request_get_username(PwManagerSaveRequest* self)
{
    g_return_val_if_fail(PW_MANAGER_IS_SAVE_REQUEST(self), nullptr);
    return self->d.request->username().c_str();
}

/**
 * pw_manager_save_request_get_kind:
 * @self: a save request
 *
 * Returns: whether saving would store a new login or change the password of
 *   a stored one
 */
PwManagerSaveKind pw_manager_save_request_get_kind(PwManagerSaveRequest* self)
{
    g_return_val_if_fail(PW_MANAGER_IS_SAVE_REQUEST(self), PW_MANAGER_SAVE_KIND_NEW);
    return self->d.request->kind() == SaveRequest::Kind::Update ? PW_MANAGER_SAVE_KIND_UPDATE
                                                              : PW_MANAGER_SAVE_KIND_NEW;
}

/**
 * pw_manager_save_request_get_decided:
 * @self: a save request
 *
 * Returns: whether one of the three choices has been made
 */
gboolean pw_manager_save_request_get_decided(PwManagerSaveRequest* self)
{
    g_return_val_if_fail(PW_MANAGER_IS_SAVE_REQUEST(self), FALSE);
    return self->d.request->decided();
}

/**
 * pw_manager_save_request_save_async:
 * @self: a save request
 * @cancellable: (nullable): cancels the wait for the write, not the write
 * @callback: (scope async) (nullable): called once the store has written
 *   the login, or failed to
 * @user_data: (closure): data for @callback
 *
 * The user's "Save" (or "Update"): hands the login to the store's writer
 * thread, which keeps it even while the database is busy. The password is
 * wiped from the request at once.
 */
void pw_manager_save_request_save_async(PwManagerSaveRequest* self, GCancellable* cancellable,
    GAsyncReadyCallback callback, gpointer user_data)
{
    g_return_if_fail(PW_MANAGER_IS_SAVE_REQUEST(self));
    GRefPtr<GTask> task = adoptGRef(g_task_new(self, cancellable, callback, user_data));
    g_task_set_source_tag(task.get(), reinterpret_cast<gpointer>(pw_manager_save_request_save_async));
    if (self->d.request->decided()) {
        g_task_return_new_error(task.get(), PW_MANAGER_ERROR, PW_MANAGER_ERROR_DECIDED,
            "the request was already decided");
        return;
    }
    self->d.request->setWritten([task](const Status& status) {
        if (status)
            g_task_return_boolean(task.get(), TRUE);
        else
            g_task_return_error(task.get(), newError(PW_MANAGER_ERROR_FAILED, status.message));
    });
    if (Status s = self->d.request->save(); !s) {
        self->d.request->setWritten({});
        g_task_return_error(task.get(), newError(PW_MANAGER_ERROR_FAILED, s.message));
    }
}

/**
 * pw_manager_save_request_save_finish:
 * @self: a save request
 * @result: the result given to the callback
 * @error: where to put the failure
 *
 * Returns: whether the login was written
 */
gboolean pw_manager_save_request_save_finish(
    PwManagerSaveRequest* self, GAsyncResult* result, GError** error)
{
    g_return_val_if_fail(g_task_is_valid(result, self), FALSE);
    return g_task_propagate_boolean(G_TASK(result), error);
}

/**
 * pw_manager_save_request_never_for_site:
 * @self: a save request
 * @error: where to put the failure
 *
 * The user's "Never for this site": forgets the login and puts its site on
 * the never-save list (written by the store's writer thread).
 *
 * Returns: %FALSE when the request was decided already or the store is not
 *   open
 */
gboolean pw_manager_save_request_never_for_site(PwManagerSaveRequest* self, GError** error)
{
    g_return_val_if_fail(PW_MANAGER_IS_SAVE_REQUEST(self), FALSE);
    if (self->d.request->decided()) {
        setError(error, PW_MANAGER_ERROR_DECIDED, "the request was already decided");
        return FALSE;
    }
    if (Status s = self->d.request->neverForSite(); !s) {
        setError(error, PW_MANAGER_ERROR_FAILED, s.message);
        return FALSE;
    }
    return TRUE;
}

/**
 * pw_manager_save_request_dismiss:
 * @self: a save request
 *
 * The user's "Not now": forgets the login and wipes its password.
 */
void pw_manager_save_request_dismiss(PwManagerSaveRequest* self)
{
    g_return_if_fail(PW_MANAGER_IS_SAVE_REQUEST(self));
    self->d.request->dismiss();
}

// ---------------------------------------------------------------------------
// PwManagerAccountsRequest and PwManagerPasswordOffer: both wrap the
// handler's AccountChoice.

namespace {

struct ChoiceData {
    std::shared_ptr<AccountChoice> choice;
    std::vector<const char*> usernames; // into choice's, then null
};

enum { ChoiceWithdrawn, LastChoiceSignal };
guint accountsRequestSignals[LastChoiceSignal];
guint passwordOfferSignals[LastChoiceSignal];

// The wrapper's "withdrawn" is emitted while the wrapper lives; its
// finalize lets go of the callback first. The signal's id is read once the
// type's class exists, which the first wrapper makes.
template<typename Wrapper>
GRefPtr<Wrapper> wrapChoice(GType type, const std::shared_ptr<AccountChoice>& choice, const guint* withdrawn)
{
    GRefPtr<Wrapper> wrapper = adoptGRef(static_cast<Wrapper*>(g_object_new(type, nullptr)));
    ChoiceData& d = wrapper->d;
    d.choice = choice;
    for (const std::string& username : choice->usernames())
        d.usernames.push_back(username.c_str());
    d.usernames.push_back(nullptr);
    Wrapper* raw = wrapper.get();
    choice->setWithdrawn([raw, withdrawn] {
        GRefPtr<Wrapper> keep(raw);
        g_signal_emit(raw, *withdrawn, 0);
    });
    return wrapper;
}

void finalizeChoice(ChoiceData& d)
{
    // The choice's password is wiped when its last owner lets it go: the
    // handler may still show it in its popover.
    if (d.choice)
        d.choice->setWithdrawn({});
    d.~ChoiceData();
}

// The error for an answer that can't be given any more; false for none.
bool answeredAlready(const AccountChoice& choice, GError** error)
{
    if (choice.withdrawn()) {
        setError(error, PW_MANAGER_ERROR_WITHDRAWN, "the control lost focus, or the view went");
        return true;
    }
    if (choice.decided()) {
        setError(error, PW_MANAGER_ERROR_DECIDED, "it was answered already");
        return true;
    }
    return false;
}

guint newWithdrawnSignal(GType type)
{
    return g_signal_new("withdrawn", type, G_SIGNAL_RUN_LAST, 0, nullptr, nullptr, nullptr,
        G_TYPE_NONE, 0);
}

} // namespace

struct _PwManagerAccountsRequest {
    GObject parent;
    ChoiceData d;
};

G_DEFINE_FINAL_TYPE(PwManagerAccountsRequest, pw_manager_accounts_request, G_TYPE_OBJECT)

static void pw_manager_accounts_request_finalize(GObject* object)
{
    finalizeChoice(PW_MANAGER_ACCOUNTS_REQUEST(object)->d);
    G_OBJECT_CLASS(pw_manager_accounts_request_parent_class)->finalize(object);
}

static void pw_manager_accounts_request_class_init(PwManagerAccountsRequestClass* klass)
{
    G_OBJECT_CLASS(klass)->finalize = pw_manager_accounts_request_finalize;
    /**
     * PwManagerAccountsRequest::withdrawn:
     * @self: the request
     *
     * The control has lost focus, a newer request has come for the view or
     * the view is no longer attached: the browser hides its list.
     */
    accountsRequestSignals[ChoiceWithdrawn] = newWithdrawnSignal(G_TYPE_FROM_CLASS(klass));
}

static void pw_manager_accounts_request_init(PwManagerAccountsRequest* self)
{
    new (&self->d) ChoiceData();
}

/**
 * pw_manager_accounts_request_get_site:
 * @self: an accounts request
 *
 * Returns: the site key of the page's form
 */
const char* pw_manager_accounts_request_get_site(PwManagerAccountsRequest* self)
{
    g_return_val_if_fail(PW_MANAGER_IS_ACCOUNTS_REQUEST(self), nullptr);
    return self->d.choice->site().c_str();
}

/**
 * pw_manager_accounts_request_get_rectangle:
 * @self: an accounts request
 * @rectangle: (out caller-allocates): where to put the rectangle
 *
 * The focused control's rectangle, in the web view's coordinates: where a
 * popover points to.
 */
void pw_manager_accounts_request_get_rectangle(PwManagerAccountsRequest* self, GdkRectangle* rectangle)
{
    g_return_if_fail(PW_MANAGER_IS_ACCOUNTS_REQUEST(self));
    g_return_if_fail(rectangle);
    *rectangle = self->d.choice->rectangle();
}

/**
 * pw_manager_accounts_request_get_typed:
 * @self: an accounts request
 *
 * Returns: what the user has typed into the user-name control so far; a
 *   list shows the user names that start with it
 */
const char* pw_manager_accounts_request_get_typed(PwManagerAccountsRequest* self)
{
    g_return_val_if_fail(PW_MANAGER_IS_ACCOUNTS_REQUEST(self), nullptr);
    return self->d.choice->typed().c_str();
}

/**
 * pw_manager_accounts_request_get_usernames:
 * @self: an accounts request
 *
 * Returns: (transfer none) (array zero-terminated=1): the user names stored
 *   for the site, the most recently used first
 */
const char* const* pw_manager_accounts_request_get_usernames(PwManagerAccountsRequest* self)
{
    g_return_val_if_fail(PW_MANAGER_IS_ACCOUNTS_REQUEST(self), nullptr);
    return self->d.usernames.data();
}

/**
 * pw_manager_accounts_request_get_decided:
 * @self: an accounts request
 *
 * Returns: whether it was answered, dismissed or withdrawn
 */
gboolean pw_manager_accounts_request_get_decided(PwManagerAccountsRequest* self)
{
    g_return_val_if_fail(PW_MANAGER_IS_ACCOUNTS_REQUEST(self), FALSE);
    return self->d.choice->decided();
}

/**
 * pw_manager_accounts_request_pick:
 * @self: an accounts request
 * @username: one of pw_manager_accounts_request_get_usernames()
 * @error: where to put the failure
 *
 * The user chose an account: the form the control belongs to is filled with
 * it, if the page still shows that form, and it becomes the site's most
 * recently used.
 *
 * Returns: %FALSE when the request was answered or withdrawn, @username is
 *   not one of its user names, or the store no longer has the account
 */
gboolean pw_manager_accounts_request_pick(
    PwManagerAccountsRequest* self, const char* username, GError** error)
{
    g_return_val_if_fail(PW_MANAGER_IS_ACCOUNTS_REQUEST(self), FALSE);
    g_return_val_if_fail(username, FALSE);
    AccountChoice& choice = *self->d.choice;
    if (answeredAlready(choice, error))
        return FALSE;
    const auto& names = choice.usernames();
    if (std::find(names.begin(), names.end(), username) == names.end()) {
        setError(error, PW_MANAGER_ERROR_INVALID_ARGUMENT, "not one of the request's user names");
        return FALSE;
    }
    if (Status s = choice.pick(username); !s) {
        setError(error, PW_MANAGER_ERROR_NOT_FOUND, s.message);
        return FALSE;
    }
    return TRUE;
}

/**
 * pw_manager_accounts_request_dismiss:
 * @self: an accounts request
 *
 * The user let the list go; the form stays as it is.
 */
void pw_manager_accounts_request_dismiss(PwManagerAccountsRequest* self)
{
    g_return_if_fail(PW_MANAGER_IS_ACCOUNTS_REQUEST(self));
    self->d.choice->dismiss();
}

struct _PwManagerPasswordOffer {
    GObject parent;
    ChoiceData d;
};

G_DEFINE_FINAL_TYPE(PwManagerPasswordOffer, pw_manager_password_offer, G_TYPE_OBJECT)

static void pw_manager_password_offer_finalize(GObject* object)
{
    finalizeChoice(PW_MANAGER_PASSWORD_OFFER(object)->d);
    G_OBJECT_CLASS(pw_manager_password_offer_parent_class)->finalize(object);
}

static void pw_manager_password_offer_class_init(PwManagerPasswordOfferClass* klass)
{
    G_OBJECT_CLASS(klass)->finalize = pw_manager_password_offer_finalize;
    /**
     * PwManagerPasswordOffer::withdrawn:
     * @self: the offer
     *
     * The control has lost focus, a newer offer or request has come for the
     * view or the view is no longer attached: the browser hides its offer.
     * The password is wiped.
     */
    passwordOfferSignals[ChoiceWithdrawn] = newWithdrawnSignal(G_TYPE_FROM_CLASS(klass));
}

static void pw_manager_password_offer_init(PwManagerPasswordOffer* self)
{
    new (&self->d) ChoiceData();
}

/**
 * pw_manager_password_offer_get_site:
 * @self: a password offer
 *
 * Returns: the site key of the page's form
 */
const char* pw_manager_password_offer_get_site(PwManagerPasswordOffer* self)
{
    g_return_val_if_fail(PW_MANAGER_IS_PASSWORD_OFFER(self), nullptr);
    return self->d.choice->site().c_str();
}

/**
 * pw_manager_password_offer_get_rectangle:
 * @self: a password offer
 * @rectangle: (out caller-allocates): where to put the rectangle
 *
 * The focused control's rectangle, in the web view's coordinates: where a
 * popover points to.
 */
void pw_manager_password_offer_get_rectangle(PwManagerPasswordOffer* self, GdkRectangle* rectangle)
{
    g_return_if_fail(PW_MANAGER_IS_PASSWORD_OFFER(self));
    g_return_if_fail(rectangle);
    *rectangle = self->d.choice->rectangle();
}

/**
 * pw_manager_password_offer_get_password:
 * @self: a password offer
 *
 * The password offered, for the browser to show beside its offer. It is the
 * offer's own and is wiped once the offer is answered: copy it nowhere.
 *
 * Returns: (nullable): the password; %NULL once the offer was answered or
 *   withdrawn
 */
const char* pw_manager_password_offer_get_password(PwManagerPasswordOffer* self)
{
    g_return_val_if_fail(PW_MANAGER_IS_PASSWORD_OFFER(self), nullptr);
    const SecureString& password = self->d.choice->password();
    return self->d.choice->decided() || !password.length() ? nullptr : password.data();
}

/**
 * pw_manager_password_offer_get_note:
 * @self: a password offer
 *
 * Returns: (nullable): why the password does not meet the site's rules
 *   (which then can't be met), or %NULL when it meets them
 */
const char* pw_manager_password_offer_get_note(PwManagerPasswordOffer* self)
{
    g_return_val_if_fail(PW_MANAGER_IS_PASSWORD_OFFER(self), nullptr);
    const std::string& note = self->d.choice->note();
    return note.empty() ? nullptr : note.c_str();
}

/**
 * pw_manager_password_offer_get_decided:
 * @self: a password offer
 *
 * Returns: whether it was taken, dismissed or withdrawn
 */
gboolean pw_manager_password_offer_get_decided(PwManagerPasswordOffer* self)
{
    g_return_val_if_fail(PW_MANAGER_IS_PASSWORD_OFFER(self), FALSE);
    return self->d.choice->decided();
}

/**
 * pw_manager_password_offer_take:
 * @self: a password offer
 * @error: where to put the failure
 *
 * The user took the password: the new-password control and its
 * confirmation are filled with it, if the page still shows them, and it is
 * kept for the site at once, so that the sign-up's save prompt says it was
 * generated.
 *
 * Returns: %FALSE when the offer was answered or withdrawn
 */
gboolean pw_manager_password_offer_take(PwManagerPasswordOffer* self, GError** error)
{
    g_return_val_if_fail(PW_MANAGER_IS_PASSWORD_OFFER(self), FALSE);
    AccountChoice& choice = *self->d.choice;
    if (answeredAlready(choice, error))
        return FALSE;
    if (Status s = choice.take(); !s) {
        setError(error, PW_MANAGER_ERROR_FAILED, s.message);
        return FALSE;
    }
    return TRUE;
}

/**
 * pw_manager_password_offer_dismiss:
 * @self: a password offer
 *
 * The user let the offer go; its password is wiped.
 */
void pw_manager_password_offer_dismiss(PwManagerPasswordOffer* self)
{
    g_return_if_fail(PW_MANAGER_IS_PASSWORD_OFFER(self));
    self->d.choice->dismiss();
}

// ---------------------------------------------------------------------------
// PwManagerManager

namespace {

struct Attached {
    WebKitWebView* view; // borrowed: detached when it is destroyed
    std::unique_ptr<MessageHandler> handler;
    gulong destroySignal = 0;
};

struct ManagerPrivate {
    std::unique_ptr<CredentialStore> store;
    std::vector<Attached> views;
};

} // namespace

struct _PwManagerManager {
    GObject parent;
    ManagerPrivate d;
};

enum { SaveRequested, AccountsRequested, PasswordOffered, LastSignal };
static guint managerSignals[LastSignal];

G_DEFINE_FINAL_TYPE(PwManagerManager, pw_manager_manager, G_TYPE_OBJECT)

static void detachAt(PwManagerManager* self, std::size_t index)
{
    Attached& attached = self->d.views[index];
    g_signal_handler_disconnect(attached.view, attached.destroySignal);
    // Taken out first: destroying the handler drops its popover and
    // withdraws a browser's list, which may run code that comes back here.
    std::unique_ptr<MessageHandler> handler = std::move(attached.handler);
    self->d.views.erase(self->d.views.begin() + static_cast<std::ptrdiff_t>(index));
    handler.reset();
}

static void pw_manager_manager_dispose(GObject* object)
{
    auto* self = PW_MANAGER_MANAGER(object);
    while (!self->d.views.empty())
        detachAt(self, self->d.views.size() - 1);
    G_OBJECT_CLASS(pw_manager_manager_parent_class)->dispose(object);
}

static void pw_manager_manager_finalize(GObject* object)
{
    // Everything queued for the store's writer is written before it closes.
    PW_MANAGER_MANAGER(object)->d.~ManagerPrivate();
    G_OBJECT_CLASS(pw_manager_manager_parent_class)->finalize(object);
}

static void pw_manager_manager_class_init(PwManagerManagerClass* klass)
{
    GObjectClass* objectClass = G_OBJECT_CLASS(klass);
    objectClass->dispose = pw_manager_manager_dispose;
    objectClass->finalize = pw_manager_manager_finalize;

    /**
     * PwManagerManager::save-requested:
     * @self: the manager
     * @view: the web view the login was made in
     * @request: the login, waiting for the user's choice
     *
     * A page of @view has signed in with a login the store doesn't hold as
     * it is. A browser that asks the user keeps a reference to @request,
     * returns %TRUE and later calls pw_manager_save_request_save_async(),
     * pw_manager_save_request_never_for_site() or
     * pw_manager_save_request_dismiss(). When no handler returns %TRUE, a
     * new login is saved and a changed password is not (a page's script
     * could otherwise change a stored password unseen).
     *
     * Returns: %TRUE when the browser has taken the request
     */
    managerSignals[SaveRequested] = g_signal_new("save-requested", G_TYPE_FROM_CLASS(klass),
        G_SIGNAL_RUN_LAST, 0, g_signal_accumulator_true_handled, nullptr, nullptr, G_TYPE_BOOLEAN,
        2, WEBKIT_TYPE_WEB_VIEW, PW_MANAGER_TYPE_SAVE_REQUEST);

    /**
     * PwManagerManager::accounts-requested:
     * @self: the manager
     * @view: the web view whose page's control the user focused
     * @request: the site's accounts
     *
     * The user has focused the user-name or password control of a login
     * form whose site has stored accounts, or pressed Down in it. A browser
     * that lists them in its own UI keeps a reference to @request, returns
     * %TRUE, and later calls pw_manager_accounts_request_pick() or
     * pw_manager_accounts_request_dismiss(); it hides its list on
     * #PwManagerAccountsRequest::withdrawn. As the user types into the
     * control, a new request comes with what was typed. The list is shown
     * without taking the keyboard focus from @view (as the library's
     * popover is): the control's losing focus withdraws the request. When
     * no handler returns %TRUE, the library's popover lists them at the
     * control.
     *
     * Returns: %TRUE when the browser has taken the request
     */
    managerSignals[AccountsRequested] = g_signal_new("accounts-requested",
        G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST, 0, g_signal_accumulator_true_handled,
        nullptr, nullptr, G_TYPE_BOOLEAN, 2, WEBKIT_TYPE_WEB_VIEW, PW_MANAGER_TYPE_ACCOUNTS_REQUEST);

    /**
     * PwManagerManager::password-offered:
     * @self: the manager
     * @view: the web view whose page's control the user focused
     * @offer: a strong password for the control
     *
     * The user has focused the new-password control of a sign-up form, or
     * pressed Down in it. A browser that offers the password in its own UI
     * keeps a reference to @offer, returns %TRUE, and later calls
     * pw_manager_password_offer_take() or
     * pw_manager_password_offer_dismiss(). When no handler returns %TRUE,
     * the library's popover offers it at the control.
     *
     * Returns: %TRUE when the browser has taken the offer
     */
    managerSignals[PasswordOffered] = g_signal_new("password-offered", G_TYPE_FROM_CLASS(klass),
        G_SIGNAL_RUN_LAST, 0, g_signal_accumulator_true_handled, nullptr, nullptr, G_TYPE_BOOLEAN,
        2, WEBKIT_TYPE_WEB_VIEW, PW_MANAGER_TYPE_PASSWORD_OFFER);
}

static void pw_manager_manager_init(PwManagerManager* self)
{
    new (&self->d) ManagerPrivate();
}

/**
 * pw_manager_manager_new:
 * @directory: (nullable) (type filename): the store's folder; %NULL for
 *   $VESK_PWMANAGER_STORE, else $XDG_DATA_HOME/vesk
 * @error: where to put the failure
 *
 * Opens the credential store, making it where there is none. Its key is kept
 * in the user's keyring when a Secret Service runs, else in the folder.
 *
 * Returns: (transfer full) (nullable): the manager, or %NULL when the store
 *   could not be opened (locked keyring, damaged or half-present store)
 */
PwManagerManager* pw_manager_manager_new(const char* directory, GError** error)
{
    auto store = std::make_unique<CredentialStore>(directory ? directory : "");
    if (Status s = store->open(); !s) {
        setError(error, PW_MANAGER_ERROR_FAILED, s.message);
        return nullptr;
    }
    for (const std::string& warning : store->warnings())
        g_warning("%s", warning.c_str());
    auto* self = PW_MANAGER_MANAGER(g_object_new(PW_MANAGER_TYPE_MANAGER, nullptr));
    self->d.store = std::move(store);
    return self;
}

/**
 * pw_manager_manager_get_directory:
 * @self: a manager
 *
 * Returns: (type filename) (nullable): the store's folder; %NULL for a
 *   manager not made by pw_manager_manager_new()
 */
const char* pw_manager_manager_get_directory(PwManagerManager* self)
{
    g_return_val_if_fail(PW_MANAGER_IS_MANAGER(self), nullptr);
    return self->d.store ? self->d.store->directory().c_str() : nullptr;
}

/**
 * pw_manager_get_extension_directory:
 *
 * The folder this library's web-process extension is installed in, found
 * from where the library itself was loaded from, so that it is right for any
 * prefix the files were installed under.
 *
 * Returns: (type filename) (nullable): the folder, or %NULL when the
 *   library's own place can't be found
 */
const char* pw_manager_get_extension_directory(void)
{
    static const std::string folder = [] {
        Dl_info info {};
        if (!dladdr(reinterpret_cast<void*>(pw_manager_get_extension_directory), &info)
            || !info.dli_fname)
            return std::string();
        GUniquePtr<char> libdir(g_path_get_dirname(info.dli_fname));
        GUniquePtr<char> path(
            g_build_filename(libdir.get(), PWM_EXTENSION_DIR_FROM_LIBRARY_DIR, nullptr));
        GUniquePtr<char> canonical(g_canonicalize_filename(path.get(), nullptr));
        return std::string(canonical.get());
    }();
    return folder.empty() ? nullptr : folder.c_str();
}

/**
 * pw_manager_manager_set_up_web_context:
 * @self: a manager
 * @context: the web context whose web processes load the extension
 * @extension_directory: (nullable) (type filename): the extension's folder;
 *   %NULL for pw_manager_get_extension_directory()
 * @detection: how the extension recognises login forms
 * @error: where to put the failure
 *
 * Points @context at the extension and hands it its options. Call once per
 * context, before its first web view loads anything.
 *
 * Returns: %FALSE, changing nothing, when there is no folder
 */
gboolean pw_manager_manager_set_up_web_context(PwManagerManager* self, WebKitWebContext* context,
    const char* extension_directory, PwManagerFormDetection detection, GError** error)
{
    g_return_val_if_fail(PW_MANAGER_IS_MANAGER(self), FALSE);
    g_return_val_if_fail(WEBKIT_IS_WEB_CONTEXT(context), FALSE);
    const char* folder = extension_directory ? extension_directory : pw_manager_get_extension_directory();
    ExtensionSettings settings;
    settings.formDetection = detection == PW_MANAGER_FORM_DETECTION_NAMES ? FormDetection::Names
                                                                          : FormDetection::Extended;
    if (!folder || !setUpPasswordManager(context, folder, settings)) {
        setError(error, PW_MANAGER_ERROR_INVALID_ARGUMENT, "no folder for the extension");
        return FALSE;
    }
    return TRUE;
}

static void onViewDestroyed(WebKitWebView* view, gpointer data)
{
    pw_manager_manager_detach(PW_MANAGER_MANAGER(data), view);
}

/**
 * pw_manager_manager_attach:
 * @self: a manager
 * @view: a web view of a context set up by
 *   pw_manager_manager_set_up_web_context()
 * @error: where to put the failure
 *
 * Answers the extension's messages from @view's pages: fills their login
 * forms from the store and offers the logins they sign in with through
 * #PwManagerManager::save-requested. The manager holds no reference to the
 * view: it answers it until pw_manager_manager_detach(), until the manager
 * is disposed, or until the view is destroyed (with GTK 3 when its window
 * is, with GTK 4 when its last reference goes), whichever comes first.
 *
 * Returns: %FALSE when @view is attached already, or the manager has no
 *   store
 */
gboolean pw_manager_manager_attach(PwManagerManager* self, WebKitWebView* view, GError** error)
{
    g_return_val_if_fail(PW_MANAGER_IS_MANAGER(self), FALSE);
    g_return_val_if_fail(WEBKIT_IS_WEB_VIEW(view), FALSE);
    if (!self->d.store) {
        setError(error, PW_MANAGER_ERROR_INVALID_ARGUMENT, kNoStore);
        return FALSE;
    }
    for (const Attached& attached : self->d.views) {
        if (attached.view == view) {
            setError(error, PW_MANAGER_ERROR_INVALID_ARGUMENT, "the view is attached already");
            return FALSE;
        }
    }
    Attached attached { view, std::make_unique<MessageHandler>(view, *self->d.store) };
    attached.handler->setSavePrompt([self, view](std::unique_ptr<SaveRequest> request) {
        const bool update = request->kind() == SaveRequest::Kind::Update;
        GRefPtr<PwManagerSaveRequest> wrapped = adoptGRef(
            PW_MANAGER_SAVE_REQUEST(g_object_new(PW_MANAGER_TYPE_SAVE_REQUEST, nullptr)));
        wrapped->d.manager = GRefPtr<PwManagerManager>(self);
        wrapped->d.request = std::move(request);
        gboolean taken = FALSE;
        g_signal_emit(self, managerSignals[SaveRequested], 0, view, wrapped.get(), &taken);
        if (taken || wrapped->d.request->decided())
            return;
        if (!update)
            pw_manager_save_request_save_async(wrapped.get(), nullptr, nullptr, nullptr);
    });
    attached.handler->setAccountChooser([self, view](const std::shared_ptr<AccountChoice>& choice) {
        gboolean taken = FALSE;
        if (choice->kind() == AccountChoice::Kind::Accounts) {
            GRefPtr<PwManagerAccountsRequest> request = wrapChoice<PwManagerAccountsRequest>(
                PW_MANAGER_TYPE_ACCOUNTS_REQUEST, choice, &accountsRequestSignals[ChoiceWithdrawn]);
            g_signal_emit(self, managerSignals[AccountsRequested], 0, view, request.get(), &taken);
        } else {
            GRefPtr<PwManagerPasswordOffer> offer = wrapChoice<PwManagerPasswordOffer>(
                PW_MANAGER_TYPE_PASSWORD_OFFER, choice, &passwordOfferSignals[ChoiceWithdrawn]);
            g_signal_emit(self, managerSignals[PasswordOffered], 0, view, offer.get(), &taken);
        }
        return taken != FALSE;
    });
    attached.destroySignal = g_signal_connect(view, "destroy", G_CALLBACK(onViewDestroyed), self);
    self->d.views.push_back(std::move(attached));
    return TRUE;
}

/**
 * pw_manager_manager_detach:
 * @self: a manager
 * @view: a web view
 *
 * Stops answering @view and lets go of it; nothing happens when @view is
 * not attached.
 */
void pw_manager_manager_detach(PwManagerManager* self, WebKitWebView* view)
{
    g_return_if_fail(PW_MANAGER_IS_MANAGER(self));
    auto& views = self->d.views;
    auto found = std::find_if(
        views.begin(), views.end(), [view](const Attached& a) { return a.view == view; });
    if (found != views.end())
        detachAt(self, static_cast<std::size_t>(found - views.begin()));
}

// ---------------------------------------------------------------------------
// Store access for a settings page. Each call opens the store again in its
// thread, over a connection of its own: the manager's connection belongs to
// the main thread.

namespace {

struct StoreJob;
// What a call does with the store, opened for it in the thread: it returns
// the task's result.
using StoreWork = void (*)(GTask*, const StoreJob&, CredentialStore&);

struct StoreJob {
    StoreJob(CredentialStore::OpenMode mode, StoreWork work)
        : mode(mode)
        , work(work)
    {
    }
    CredentialStore::OpenMode mode;
    StoreWork work;
    std::string directory;
    std::string site;
    std::string username;
    std::string path;
};

void freeStoreJob(gpointer data)
{
    delete static_cast<StoreJob*>(data);
}

void returnFailure(GTask* task, const Status& status, PwManagerError code = PW_MANAGER_ERROR_FAILED)
{
    g_task_return_error(task, newError(code, status.message));
}

void runStoreJob(GTask* task, gpointer, gpointer data, GCancellable*)
{
    auto* job = static_cast<StoreJob*>(data);
    CredentialStore store(job->directory);
    if (Status s = store.open(job->mode); !s) {
        returnFailure(task, s);
        return;
    }
    job->work(task, *job, store);
}

// Runs the job in a thread of its own; a manager made without a store (by
// g_object_new() rather than pw_manager_manager_new()) gets an error instead.
void runStoreTask(PwManagerManager* self, GCancellable* cancellable, GAsyncReadyCallback callback,
    gpointer userData, gpointer tag, StoreJob job)
{
    GRefPtr<GTask> task = adoptGRef(g_task_new(self, cancellable, callback, userData));
    g_task_set_source_tag(task.get(), tag);
    if (!self->d.store) {
        g_task_return_error(task.get(), newError(PW_MANAGER_ERROR_INVALID_ARGUMENT, kNoStore));
        return;
    }
    job.directory = self->d.store->directory();
    g_task_set_task_data(task.get(), new StoreJob(std::move(job)), freeStoreJob);
    g_task_run_in_thread(task.get(), runStoreJob);
}

void freeCredentials(gpointer data)
{
    g_ptr_array_unref(static_cast<GPtrArray*>(data));
}

void listWork(GTask* task, const StoreJob&, CredentialStore& store)
{
    std::vector<CredentialInfo> rows;
    if (Status s = store.list(rows); !s) {
        returnFailure(task, s);
        return;
    }
    if (g_task_return_error_if_cancelled(task))
        return;
    GPtrArray* array = g_ptr_array_new_full(static_cast<guint>(rows.size()), g_object_unref);
    for (CredentialInfo& row : rows)
        g_ptr_array_add(array, newCredential(std::move(row)));
    g_task_return_pointer(task, array, freeCredentials);
}

void removeWork(GTask* task, const StoreJob& job, CredentialStore& store)
{
    bool removed = false;
    if (Status s = store.remove(job.site, job.username, removed); !s) {
        returnFailure(task, s);
        return;
    }
    if (!removed) {
        returnFailure(task, Status::failure("no such login"), PW_MANAGER_ERROR_NOT_FOUND);
        return;
    }
    g_task_return_boolean(task, TRUE);
}

void exportWork(GTask* task, const StoreJob& job, CredentialStore& store)
{
    SecretBytes csv;
    std::vector<DamagedRow> damaged;
    std::size_t exported = 0;
    if (Status s = exportCsv(store, csv, damaged, exported); !s) {
        returnFailure(task, s);
        return;
    }
    if (g_task_return_error_if_cancelled(task))
        return;
    // Never over another file, and readable by the user alone.
    const char* path = job.path.c_str();
    int fd = retryOpen(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        const int error = errno;
        g_task_return_error(task,
            newError(PW_MANAGER_ERROR_FILE,
                std::string("cannot create ") + path + ": " + g_strerror(error)
                    + (error == EEXIST ? " (an export never overwrites a file)" : "")));
        return;
    }
    bool ok = writeAll(fd, csv.data(), csv.size()) && ::fsync(fd) == 0;
    int error = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        // A part of the passwords is of no use, and left behind it would
        // block the next try.
        ::unlink(path);
        g_task_return_error(task,
            newError(PW_MANAGER_ERROR_FILE, std::string("cannot write ") + path + ": " + g_strerror(error)));
        return;
    }
    if (!damaged.empty())
        g_warning("export: %zu logins could not be opened and were left out", damaged.size());
    g_task_return_int(task, static_cast<gssize>(exported));
}

bool readWholeFile(int fd, SecretBytes& out)
{
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            wipeSecretBytes(buffer, sizeof buffer);
            return false;
        }
        if (n == 0)
            break;
        out.insert(out.end(), buffer, buffer + n);
    }
    wipeSecretBytes(buffer, sizeof buffer);
    return true;
}

void importWork(GTask* task, const StoreJob& job, CredentialStore& store)
{
    const char* path = job.path.c_str();
    SecretBytes csv;
    int fd = retryOpen(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        g_task_return_error(task,
            newError(PW_MANAGER_ERROR_FILE, std::string("cannot open ") + path + ": " + g_strerror(errno)));
        return;
    }
    bool ok = readWholeFile(fd, csv);
    const int error = errno;
    ::close(fd);
    if (!ok) {
        g_task_return_error(task,
            newError(PW_MANAGER_ERROR_FILE, std::string("cannot read ") + path + ": " + g_strerror(error)));
        return;
    }
    ImportReport report;
    if (Status s = importCsv(store, csv.data(), csv.size(), report); !s) {
        returnFailure(task, s);
        return;
    }
    if (!report.skipped.empty())
        g_debug("import: %zu rows were skipped", report.skipped.size());
    g_task_return_int(task, static_cast<gssize>(report.imported));
}

bool finishCount(GAsyncResult* result, guint* count, GError** error)
{
    GError* failure = nullptr;
    gssize n = g_task_propagate_int(G_TASK(result), &failure);
    if (failure) {
        g_propagate_error(error, failure);
        return false;
    }
    if (count)
        *count = static_cast<guint>(n);
    return true;
}

} // namespace

/**
 * pw_manager_manager_list_async:
 * @self: a manager
 * @cancellable: (nullable): a cancellable
 * @callback: (scope async): called with the list
 * @user_data: (closure): data for @callback
 *
 * Reads every stored login, without passwords, in a thread of its own.
 */
void pw_manager_manager_list_async(PwManagerManager* self, GCancellable* cancellable,
    GAsyncReadyCallback callback, gpointer user_data)
{
    g_return_if_fail(PW_MANAGER_IS_MANAGER(self));
    runStoreTask(self, cancellable, callback, user_data,
        reinterpret_cast<gpointer>(pw_manager_manager_list_async),
        StoreJob(CredentialStore::OpenMode::Read, listWork));
}

/**
 * pw_manager_manager_list_finish:
 * @self: a manager
 * @result: the result given to the callback
 * @error: where to put the failure
 *
 * Returns: (transfer container) (element-type PwManagerCredential) (nullable):
 *   the logins ordered by site, then user name; %NULL on failure
 */
GPtrArray* pw_manager_manager_list_finish(PwManagerManager* self, GAsyncResult* result, GError** error)
{
    g_return_val_if_fail(g_task_is_valid(result, self), nullptr);
    return static_cast<GPtrArray*>(g_task_propagate_pointer(G_TASK(result), error));
}

/**
 * pw_manager_manager_remove_async:
 * @self: a manager
 * @site: the login's site key
 * @username: the login's user name
 * @cancellable: (nullable): a cancellable
 * @callback: (scope async): called once the login is removed
 * @user_data: (closure): data for @callback
 *
 * Removes one stored login, in a thread of its own.
 */
void pw_manager_manager_remove_async(PwManagerManager* self, const char* site, const char* username,
    GCancellable* cancellable, GAsyncReadyCallback callback, gpointer user_data)
{
    g_return_if_fail(PW_MANAGER_IS_MANAGER(self));
    g_return_if_fail(site && username);
    StoreJob job(CredentialStore::OpenMode::Write, removeWork);
    job.site = site;
    job.username = username;
    runStoreTask(self, cancellable, callback, user_data,
        reinterpret_cast<gpointer>(pw_manager_manager_remove_async), std::move(job));
}

/**
 * pw_manager_manager_remove_finish:
 * @self: a manager
 * @result: the result given to the callback
 * @error: where to put the failure; %PW_MANAGER_ERROR_NOT_FOUND
 *   when there was no such login
 *
 * Returns: whether the login was removed
 */
gboolean pw_manager_manager_remove_finish(PwManagerManager* self, GAsyncResult* result, GError** error)
{
    g_return_val_if_fail(g_task_is_valid(result, self), FALSE);
    return g_task_propagate_boolean(G_TASK(result), error);
}

/**
 * pw_manager_manager_export_async:
 * @self: a manager
 * @path: (type filename): the file to make; an existing file is never
 *   overwritten
 * @cancellable: (nullable): a cancellable
 * @callback: (scope async): called once the file is written
 * @user_data: (closure): data for @callback
 *
 * Writes every stored login as CSV ("url,username,password") into a new file
 * that only the user may read, in a thread of its own. The file holds the
 * passwords in clear text: it is as secret as the store, and the browser
 * should say so and offer to delete it once it has served its purpose.
 */
void pw_manager_manager_export_async(PwManagerManager* self, const char* path,
    GCancellable* cancellable, GAsyncReadyCallback callback, gpointer user_data)
{
    g_return_if_fail(PW_MANAGER_IS_MANAGER(self));
    g_return_if_fail(path);
    StoreJob job(CredentialStore::OpenMode::Read, exportWork);
    job.path = path;
    runStoreTask(self, cancellable, callback, user_data,
        reinterpret_cast<gpointer>(pw_manager_manager_export_async), std::move(job));
}

/**
 * pw_manager_manager_export_finish:
 * @self: a manager
 * @result: the result given to the callback
 * @exported: (out) (optional): the number of logins written
 * @error: where to put the failure
 *
 * Returns: whether the file was written
 */
gboolean pw_manager_manager_export_finish(
    PwManagerManager* self, GAsyncResult* result, guint* exported, GError** error)
{
    g_return_val_if_fail(g_task_is_valid(result, self), FALSE);
    return finishCount(result, exported, error);
}

/**
 * pw_manager_manager_import_async:
 * @self: a manager
 * @path: (type filename): a CSV export of this store or of another browser's
 *   or password manager's
 * @cancellable: (nullable): a cancellable
 * @callback: (scope async): called once the import is done
 * @user_data: (closure): data for @callback
 *
 * Imports every readable row of the file, in a thread of its own; rows that
 * can't be read are skipped.
 */
void pw_manager_manager_import_async(PwManagerManager* self, const char* path,
    GCancellable* cancellable, GAsyncReadyCallback callback, gpointer user_data)
{
    g_return_if_fail(PW_MANAGER_IS_MANAGER(self));
    g_return_if_fail(path);
    StoreJob job(CredentialStore::OpenMode::Write, importWork);
    job.path = path;
    runStoreTask(self, cancellable, callback, user_data,
        reinterpret_cast<gpointer>(pw_manager_manager_import_async), std::move(job));
}

/**
 * pw_manager_manager_import_finish:
 * @self: a manager
 * @result: the result given to the callback
 * @imported: (out) (optional): the number of logins imported
 * @error: where to put the failure
 *
 * Returns: whether the file was read and its readable rows imported
 */
gboolean pw_manager_manager_import_finish(
    PwManagerManager* self, GAsyncResult* result, guint* imported, GError** error)
{
    g_return_val_if_fail(g_task_is_valid(result, self), FALSE);
    return finishCount(result, imported, error);
}
