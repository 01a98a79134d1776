// SPDX-License-Identifier: LGPL-2.1-or-later
// The browser side of the password manager's messages: attached to one
// WebKitWebView, it answers "password.manager.retrieve" from the credential
// store and keeps what "password.manager.store" brings.
//
// Every message is checked before anything is done with it: its parameter
// type, its size, and that its site key is the key of the address the view
// last committed (the document it shows), by the shared site rule. The
// address of a navigation that has started but not committed is not used:
// until it commits, the old page is still shown and running, and must not
// be answered with the new site's credentials. The key of a sub-frame from
// another site is refused too: credentials are only ever kept and given out
// for the site shown in the address bar. Pages whose address names no site
// (about:, data:, blob:, file:) have no key, and their messages are refused.
// A refused message is counted and logged with its reason, never its values.
//
// Nothing is answered or kept for a page the browser doesn't trust: after a
// main-frame load failed ("load-failed", "load-failed-with-tls-errors") the
// engine shows its error page under the failed address, and every message
// is refused until the next load commits a page of its own (the web process
// is told, "password.manager.load-failed", and sends nothing from the error
// page); an https page shown with certificate errors
// (webkit_web_view_get_tls_info) is refused for as long as it is shown.
//
// A retrieve for a site with a stored credential is answered "(sss)":
// (site key of the row, user name, password), and the row becomes the most
// recently used. A retrieve that is refused, or for a site with nothing
// stored, is left unanswered; the page then stays as it is.
//
// A credential that a store brings waits in the handler until the sign-in's
// outcome shows: the next page the view commits is the outcome. When it is a
// page of the same site that asks for the site's credential (a login form
// shown once more), the sign-in failed and the credential is forgotten; when
// it loads without asking, the sign-in worked. A sign-in that stays on its page
// (made by script, fetch) has worked when the extension reports with
// "password.manager.signed-in" that its password control has gone. A newer
// store replaces a waiting one; a failed load, a page the browser doesn't
// trust and the web process ending forget it.
//
// A retrieve's lookup is made on the store's writer thread, in turn with the
// writes before it, so that the UI thread neither reads the database nor
// decrypts; the reply is sent when it comes back, and only if the view still
// shows the page of the site that asked (a retrieve that finds the view gone,
// navigated to another site or showing an error page is refused then). A
// read-only store is read on the UI thread. Other reads are made on the UI
// thread; every write goes to the store's writer thread. Once a sign-in has worked, a new credential is kept at once
// unless a save prompt is set; with one, the prompt gets a SaveRequest, which says whether it is a
// new login or a changed password, and the credential waits there for the
// user's choice. A changed password of a stored login is never written
// without the prompt, unless setUpdateWithoutPrompt(true). Sites on the
// never-save list are skipped without a prompt, and a credential that is
// already stored as it is only becomes the most recently used.
//
// A password generated for a sign-up (generatePasswordForPage) is kept at
// once, in this process, as the site's pending credential; the submission
// that brings it is saved with the prompt told it was generated.
#ifndef PWM_HOST_MESSAGEHANDLER_H
#define PWM_HOST_MESSAGEHANDLER_H

#include "host/AccountPopup.h"
#include "host/CredentialStore.h"
#include "host/Export.h"
#include "host/PasswordGenerator.h"
#include "host/StoreWriter.h"
#include "shared/GRefPtr.h"

#include "shared/WebKitApi.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace riscos::Vesk::host {

// A captured credential waiting for the user's decision. It holds the
// password until one of the three choices is made or it is destroyed;
// either way the password is wiped. A choice that the store can't carry out
// (a locked store, say) leaves the request undecided, password and all, so
// that the choice can be made again.
class PWM_HOST_EXPORT SaveRequest {
public:
    // New: the store has no password for this site and user name; a prompt
    // says "Save password". Update: it has another one; "Update password".
    enum class Kind { New, Update };
    // Told when the store has carried out a choice (or failed to).
    using Written = std::function<void(const Status&)>;

    SaveRequest(CredentialStore& store, std::string site, std::string username,
        SecureString password, Kind kind = Kind::New);
    SaveRequest(const SaveRequest&) = delete;
    SaveRequest& operator=(const SaveRequest&) = delete;

    const std::string& site() const { return m_site; }
    const std::string& username() const { return m_username; }
    Kind kind() const { return m_kind; }
    // The password is one this browser generated and the user took: a
    // prompt says so ("Save the generated password").
    bool generated() const { return m_generated; }
    void setGenerated(bool generated) { m_generated = generated; }
    bool decided() const { return m_decided; }
    void setWritten(Written written) { m_written = std::move(written); }

    // "Save" (or "Update"): hands the credential to the store's writer,
    // which keeps it even while the database is busy. Fails only when the
    // request was decided already or the store is not open.
    Status save();
    // "Never for this site": puts the site on the never-save list.
    Status neverForSite();
    // "Not now": forgets the credential.
    void dismiss();

private:
    CredentialStore& m_store;
    std::string m_site;
    std::string m_username;
    SecureString m_password;
    Kind m_kind;
    bool m_generated = false;
    bool m_decided = false;
    Written m_written;
};

class MessageHandler;

// What the popup at a page's control would show, for a browser that shows it
// in its own UI: the site's accounts to fill the form with, or a new
// password for a sign-up. The browser answers with pick() or take(), or
// dismiss(); the control's losing focus, or a newer choice for the view,
// withdraws it (the withdrawn callback is told, and every answer then fails).
// An offer holds its password until it is taken, dismissed, withdrawn or
// destroyed; either way the password is wiped.
class PWM_HOST_EXPORT AccountChoice {
public:
    enum class Kind { Accounts, Offer };
    using Withdrawn = std::function<void()>;

    AccountChoice(const AccountChoice&) = delete;
    AccountChoice& operator=(const AccountChoice&) = delete;

    Kind kind() const { return m_kind; }
    const std::string& site() const { return m_site; }
    // The control's rectangle, in the view's coordinates.
    const GdkRectangle& rectangle() const { return m_at; }
    // Accounts: what the user has typed into the user-name control so far,
    // and the site's user names, the most recently used first.
    const std::string& typed() const { return m_typed; }
    const std::vector<std::string>& usernames() const { return m_usernames; }
    // Offer: the generated password, and why the site's rules could not be
    // met (empty when they were).
    const SecureString& password() const { return m_password; }
    const std::string& note() const { return m_note; }
    // Answered, dismissed or withdrawn.
    bool decided() const { return m_decided; }
    bool withdrawn() const { return m_withdrawn; }
    void setWithdrawn(Withdrawn withdrawn) { m_onWithdrawn = std::move(withdrawn); }

    // Accounts: fills the control's login form with the stored account of
    // that user name. Fails when it is not one of usernames(), the store
    // has it no more, or the choice is decided.
    Status pick(const std::string& username);
    // Offer: fills the new-password control with the password, and keeps
    // it as the site's pending credential (as the popup's offer does).
    Status take();
    void dismiss();

private:
    friend class MessageHandler;
    AccountChoice(Kind, MessageHandler&, std::string site, guint32 control, const GdkRectangle& at);
    void withdraw();

    Kind m_kind;
    MessageHandler& m_handler;
    std::weak_ptr<bool> m_alive; // the handler's
    std::string m_site;
    guint32 m_control;
    GdkRectangle m_at;
    std::string m_typed;
    std::vector<std::string> m_usernames;
    SecureString m_password { 0u };
    std::string m_note;
    bool m_decided = false;
    bool m_withdrawn = false;
    Withdrawn m_onWithdrawn;
};

class PWM_HOST_EXPORT MessageHandler {
public:
    // What became of a message; reported to the observer, if any.
    enum class Event {
        Refused, // failed a check; counted
        Answered, // retrieve answered with a stored credential
        NothingStored, // retrieve for a site with nothing stored: no answer
        Saved, // store kept without a prompt
        Prompted, // store handed to the save prompt
        AlreadyStored, // store of a credential already kept as it is
        NeverSave, // store for a site on the never-save list: dropped
        Failed, // the store could not be read or written
        NotUpdated, // store of a changed password with no prompt: the stored one is kept
        Waiting, // store taken; it waits for the sign-in's outcome
        SignInFailed, // the sign-in's next page showed its login form: the store is dropped
    };
    using SavePrompt = std::function<void(std::unique_ptr<SaveRequest>)>;
    // message: the message's name; detail: a reason for Refused and Failed,
    // else empty. Neither ever holds a user name or a password.
    using Observer = std::function<void(Event, const char* message, const std::string& detail)>;

    // Connects to the view's "user-message-received". The store is borrowed
    // and must outlive the handler. The view is borrowed too, but need not
    // outlive it: once the view is destroyed (its window closed with GTK 3,
    // its last reference gone with GTK 4) the handler lets it go, answers
    // nothing more and view() is null.
    MessageHandler(WebKitWebView* view, CredentialStore& store);
    ~MessageHandler();
    MessageHandler(const MessageHandler&) = delete;
    MessageHandler& operator=(const MessageHandler&) = delete;

    void setSavePrompt(SavePrompt prompt) { m_prompt = std::move(prompt); }
    // Without a prompt, also replace a stored login's password when a page
    // signs in with another one. Off by default: a page's script could
    // otherwise overwrite a stored password unseen.
    void setUpdateWithoutPrompt(bool update) { m_updateWithoutPrompt = update; }
    void setObserver(Observer observer) { m_observer = std::move(observer); }
    // The browser's own UI for the popup at a control. It returns true when
    // it has taken the choice (and keeps the pointer while it asks the
    // user); with false, or no chooser, the popup shows it.
    using AccountChooser = std::function<bool(const std::shared_ptr<AccountChoice>&)>;
    void setAccountChooser(AccountChooser chooser) { m_chooser = std::move(chooser); }

    // For a benchmark of the UI thread's work per retrieve: told at the end
    // of each of its stretches there, with the stretch's start. HandOff: the
    // message checked and its lookup handed to the writer; Reply: the lookup
    // back and the reply sent (or not). A read-only store's retrieve is one
    // Reply stretch.
    enum class RetrieveStretch { HandOff, Reply };
    using RetrieveTimer
        = std::function<void(RetrieveStretch, std::chrono::steady_clock::time_point start)>;
    void setRetrieveTimer(RetrieveTimer timer) { m_retrieveTimer = std::move(timer); }

    unsigned refusedCount() const { return m_refused; }
    WebKitWebView* view() const { return m_view; }

    // A generated password the user has taken for a site, kept here until a
    // submission of that site brings it.
    struct PendingPassword {
        std::string site;
        SecureString password;
        std::int64_t created = 0; // g_get_real_time()
    };
    // Makes a new password for a new-password control of the page the view
    // shows, by the page's requirements, and keeps it at once as the site's
    // pending credential. It is kept in this (the UI) process, so it
    // outlives a navigation away and the end of the web process: a sign-up
    // that worked never loses it. The store message of the site that brings
    // it is saved as usual, its SaveRequest saying generated(), and the
    // pending password is then let go. nullopt when the view shows no site.
    std::optional<GeneratedPassword> generatePasswordForPage(
        const PasswordRequirements& page, int length = 0);
    // The pending generated passwords, oldest first (at most
    // kMaxPendingPasswords; the oldest goes first).
    const std::vector<PendingPassword>& pendingPasswords() const { return m_pendingPasswords; }
    static constexpr std::size_t kMaxPendingPasswords = 8;
    // The longest passwordrules and pattern values an accounts message may
    // bring.
    static constexpr std::size_t kMaxRuleBytes = 4096;

    // The popup at the page's controls (the "extended" mode's accounts
    // message); null until a page first asks for it.
    AccountPopup* accountPopup() const { return m_popup.get(); }

private:
    friend class AccountChoice;
    // The user chose an account, or took the offered password, at a control.
    Status pickAccount(const std::string& site, guint32 control, const std::string& username);
    void takeOffer(const std::string& site, guint32 control, const SecureString& password);
    // Offers the choice to the chooser; true when it took it.
    bool offerToChooser(const std::shared_ptr<AccountChoice>&);
    void withdrawChoice();
    // Disconnects from the view and drops all that belongs to it.
    void letViewGo();
    void handleAccounts(WebKitUserMessage*);
    void showAccounts(const std::string& site, guint32 control, const GdkRectangle& at,
        const std::string& typed, WebKitUserMessage* message);
    void showOffer(const std::string& site, guint32 control, const GdkRectangle& at,
        const PasswordRequirements& requirements, WebKitUserMessage* message);
    void keepPending(const std::string& site, const SecureString& password);
    // Whether the site has the password pending; it is then let go.
    bool takePending(const std::string& site, const SecureString& password);
    static gboolean onUserMessageReceived(WebKitWebView*, WebKitUserMessage*, gpointer);
    void handleRetrieve(WebKitUserMessage*);
    // Answers a retrieve with what the lookup found, and reports it.
    void answerRetrieve(WebKitUserMessage*, const std::string& site, StoreWriter::Found&);
    void handleStore(WebKitUserMessage*);
    void handleSignedIn(WebKitUserMessage*);
    // Whether a message may be taken from the page the view shows for site:
    // refuses it (and says false) otherwise.
    bool fromShownPage(const char* message, const std::string& site);
    // The sign-in worked: the waiting credential is saved, prompted for or
    // dropped as the store and the prompt say.
    void keepPending();
    void keep(const std::string& site, const std::string& username, SecureString password);
    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent, gpointer);
    static GQuark handlerQuark();
    static void watchFailedLoads();
    static gboolean onLoadFailedHook(GSignalInvocationHint*, guint, const GValue*, gpointer);
    void loadFailed(const char* uri);
    static void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer);
    void refuse(const char* message, const char* reason);
    void report(Event, const char* message, const std::string& detail = std::string());
    // Reports what a write did, if the handler still exists when it is done.
    std::function<void(const Status&)> reportWritten(Event success);

    // Borrowed; null once the view has been destroyed.
    WebKitWebView* m_view;
    CredentialStore& m_store;
    gulong m_signal = 0;
    gulong m_loadSignal = 0;
    gulong m_terminatedSignal = 0;
    gulong m_destroySignal = 0;
    // The key of the address the view last committed; empty for none.
    std::string m_committedKey;
    // The page shown is an error page or an https page with certificate
    // errors: nothing is answered or kept for it.
    bool m_untrusted = false;
    // The address of a failed load whose error page is still to commit.
    std::string m_errorPageUri;
    // A page committed by the load under way, which has not finished.
    bool m_committedThisLoad = false;
    // A stored credential waiting for its sign-in's outcome.
    struct PendingSignIn {
        std::string site;
        std::string username;
        SecureString password;
        // A page has committed since: its load finishing without a
        // retrieve of the site says the sign-in worked.
        bool outcomeShown = false;
    };
    std::unique_ptr<PendingSignIn> m_pending;
    SavePrompt m_prompt;
    Observer m_observer;
    bool m_updateWithoutPrompt = false;
    unsigned m_refused = 0;
    std::vector<PendingPassword> m_pendingPasswords;
    std::unique_ptr<AccountPopup> m_popup;
    // What the popup shows: for which site and control, and the password
    // it offers (wiped when the popup closes or shows something else).
    std::string m_popupSite;
    guint32 m_popupControl = 0;
    std::string m_popupKind;
    SecureString m_offered { 0u };
    AccountChooser m_chooser;
    RetrieveTimer m_retrieveTimer;
    // The choice the chooser took last, until it is decided or withdrawn.
    std::weak_ptr<AccountChoice> m_choice;
    // Lets writes that finish after the handler has gone know it.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The "(sss)" reply parameters (site, user name, password), built in memory
// that is wiped when the value is released. Floating reference, like
// g_variant_new(). Exposed for tests; texts must be valid UTF-8.
PWM_HOST_EXPORT GVariant* newRetrieveReply(
    const std::string& site, const std::string& username, const SecureString& password);

} // namespace riscos::Vesk::host

#endif
