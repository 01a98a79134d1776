/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * The password manager for C browsers and for the languages that reach GObject
 * through introspection (Python, JavaScript, Vala, Lua): one manager object
 * that owns the credential store, loads the web-process extension into a
 * WebKitWebContext, answers the extension's messages for the web views it is
 * attached to, and offers the store to a settings page through calls that
 * never block the main loop.
 */
#ifndef PW_MANAGER_H
#define PW_MANAGER_H

#include <gio/gio.h>

#include "shared/WebKitVersion.h"
#if PWM_WEBKIT_API_MAJOR >= 6
#include <webkit/webkit.h>
#else
#include <webkit2/webkit2.h>
#endif

G_BEGIN_DECLS

#define PW_MANAGER_API __attribute__((visibility("default")))

/**
 * PwManagerFormDetection:
 * @PW_MANAGER_FORM_DETECTION_NAMES: only controls named "username", "email",
 *   "login" or "userid" and "password" or "pass", in the main frame's forms
 * @PW_MANAGER_FORM_DETECTION_EXTENDED: the login forms real sites serve, found
 *   by their password input (the default)
 *
 * How the extension recognises login forms.
 */
typedef enum {
    PW_MANAGER_FORM_DETECTION_NAMES,
    PW_MANAGER_FORM_DETECTION_EXTENDED,
} PwManagerFormDetection;

PW_MANAGER_API GType pw_manager_form_detection_get_type(void);
#define PW_MANAGER_TYPE_FORM_DETECTION (pw_manager_form_detection_get_type())

/**
 * PwManagerSaveKind:
 * @PW_MANAGER_SAVE_KIND_NEW: the store has no password for this site and user
 *   name; a prompt asks "Save password"
 * @PW_MANAGER_SAVE_KIND_UPDATE: the store has another one; a prompt asks
 *   "Update password"
 *
 * What a save request would do.
 */
typedef enum {
    PW_MANAGER_SAVE_KIND_NEW,
    PW_MANAGER_SAVE_KIND_UPDATE,
} PwManagerSaveKind;

PW_MANAGER_API GType pw_manager_save_kind_get_type(void);
#define PW_MANAGER_TYPE_SAVE_KIND (pw_manager_save_kind_get_type())

/**
 * PW_MANAGER_ERROR:
 *
 * The error domain of the password manager's calls.
 */
#define PW_MANAGER_ERROR (pw_manager_error_quark())
PW_MANAGER_API GQuark pw_manager_error_quark(void);

/**
 * PwManagerError:
 * @PW_MANAGER_ERROR_FAILED: the store could not be opened, read or written
 * @PW_MANAGER_ERROR_INVALID_ARGUMENT: an argument was out of range (a null
 *   object, an empty folder, a value larger than the store keeps)
 * @PW_MANAGER_ERROR_NOT_FOUND: the store has no such login
 * @PW_MANAGER_ERROR_DECIDED: the save request was decided already
 * @PW_MANAGER_ERROR_FILE: a file could not be read or written
 * @PW_MANAGER_ERROR_WITHDRAWN: the accounts request or the password offer was
 *   withdrawn, or its view is no longer attached
 *
 * The codes of %PW_MANAGER_ERROR.
 */
typedef enum {
    PW_MANAGER_ERROR_FAILED,
    PW_MANAGER_ERROR_INVALID_ARGUMENT,
    PW_MANAGER_ERROR_NOT_FOUND,
    PW_MANAGER_ERROR_DECIDED,
    PW_MANAGER_ERROR_FILE,
    PW_MANAGER_ERROR_WITHDRAWN,
} PwManagerError;

PW_MANAGER_API GType pw_manager_error_get_type(void);
#define PW_MANAGER_TYPE_ERROR (pw_manager_error_get_type())

/**
 * PwManagerCredential:
 *
 * A stored login without its password, as the store's list gives it.
 */
#define PW_MANAGER_TYPE_CREDENTIAL (pw_manager_credential_get_type())
PW_MANAGER_API
G_DECLARE_FINAL_TYPE(PwManagerCredential, pw_manager_credential, PW_MANAGER, CREDENTIAL, GObject)

PW_MANAGER_API const char* pw_manager_credential_get_site(PwManagerCredential* self);
PW_MANAGER_API const char* pw_manager_credential_get_username(PwManagerCredential* self);
PW_MANAGER_API gint64 pw_manager_credential_get_created(PwManagerCredential* self);
PW_MANAGER_API gint64 pw_manager_credential_get_last_used(PwManagerCredential* self);

/**
 * PwManagerSaveRequest:
 *
 * A login captured on a page, waiting for the user's choice: save it, never
 * save for this site, or not now. It holds the password until a choice is
 * made or the request is finalized; either way the password is wiped, and a
 * request finalized undecided forgets the login.
 */
#define PW_MANAGER_TYPE_SAVE_REQUEST (pw_manager_save_request_get_type())
PW_MANAGER_API
G_DECLARE_FINAL_TYPE(PwManagerSaveRequest, pw_manager_save_request, PW_MANAGER, SAVE_REQUEST, GObject)

PW_MANAGER_API const char* pw_manager_save_request_get_site(PwManagerSaveRequest* self);
PW_MANAGER_API const char* pw_manager_save_request_get_username(PwManagerSaveRequest* self);
PW_MANAGER_API PwManagerSaveKind pw_manager_save_request_get_kind(PwManagerSaveRequest* self);
PW_MANAGER_API gboolean pw_manager_save_request_get_decided(PwManagerSaveRequest* self);
PW_MANAGER_API void pw_manager_save_request_save_async(PwManagerSaveRequest* self,
    GCancellable* cancellable, GAsyncReadyCallback callback, gpointer user_data);
PW_MANAGER_API gboolean pw_manager_save_request_save_finish(
    PwManagerSaveRequest* self, GAsyncResult* result, GError** error);
PW_MANAGER_API gboolean pw_manager_save_request_never_for_site(
    PwManagerSaveRequest* self, GError** error);
PW_MANAGER_API void pw_manager_save_request_dismiss(PwManagerSaveRequest* self);

/**
 * PwManagerAccountsRequest:
 *
 * The site's stored accounts, offered at the user-name or password control
 * of a login form the user has focused, for a browser that lists them in its
 * own UI. The browser fills the form with one of them,
 * pw_manager_accounts_request_pick(), or lets the list go,
 * pw_manager_accounts_request_dismiss(). When the control loses focus, or a
 * newer request comes for the view, the request is withdrawn: it emits
 * #PwManagerAccountsRequest::withdrawn and can't be answered any more.
 */
#define PW_MANAGER_TYPE_ACCOUNTS_REQUEST (pw_manager_accounts_request_get_type())
PW_MANAGER_API
G_DECLARE_FINAL_TYPE(
    PwManagerAccountsRequest, pw_manager_accounts_request, PW_MANAGER, ACCOUNTS_REQUEST, GObject)

PW_MANAGER_API const char* pw_manager_accounts_request_get_site(PwManagerAccountsRequest* self);
PW_MANAGER_API void pw_manager_accounts_request_get_rectangle(
    PwManagerAccountsRequest* self, GdkRectangle* rectangle);
PW_MANAGER_API const char* pw_manager_accounts_request_get_typed(PwManagerAccountsRequest* self);
PW_MANAGER_API const char* const* pw_manager_accounts_request_get_usernames(
    PwManagerAccountsRequest* self);
PW_MANAGER_API gboolean pw_manager_accounts_request_get_decided(PwManagerAccountsRequest* self);
PW_MANAGER_API gboolean pw_manager_accounts_request_pick(
    PwManagerAccountsRequest* self, const char* username, GError** error);
PW_MANAGER_API void pw_manager_accounts_request_dismiss(PwManagerAccountsRequest* self);

/**
 * PwManagerPasswordOffer:
 *
 * A strong password made for the new-password control of a sign-up form the
 * user has focused, for a browser that offers it in its own UI. The browser
 * fills the form with it, pw_manager_password_offer_take(), or lets it go,
 * pw_manager_password_offer_dismiss(). It is withdrawn as an accounts
 * request is. The password is wiped once the offer is taken, dismissed,
 * withdrawn or finalized.
 */
#define PW_MANAGER_TYPE_PASSWORD_OFFER (pw_manager_password_offer_get_type())
PW_MANAGER_API
G_DECLARE_FINAL_TYPE(
    PwManagerPasswordOffer, pw_manager_password_offer, PW_MANAGER, PASSWORD_OFFER, GObject)

PW_MANAGER_API const char* pw_manager_password_offer_get_site(PwManagerPasswordOffer* self);
PW_MANAGER_API void pw_manager_password_offer_get_rectangle(
    PwManagerPasswordOffer* self, GdkRectangle* rectangle);
PW_MANAGER_API const char* pw_manager_password_offer_get_password(PwManagerPasswordOffer* self);
PW_MANAGER_API const char* pw_manager_password_offer_get_note(PwManagerPasswordOffer* self);
PW_MANAGER_API gboolean pw_manager_password_offer_get_decided(PwManagerPasswordOffer* self);
PW_MANAGER_API gboolean pw_manager_password_offer_take(PwManagerPasswordOffer* self, GError** error);
PW_MANAGER_API void pw_manager_password_offer_dismiss(PwManagerPasswordOffer* self);

/**
 * PwManagerManager:
 *
 * The password manager of one browser: its store, the web contexts it has
 * set up and the web views it answers.
 */
#define PW_MANAGER_TYPE_MANAGER (pw_manager_manager_get_type())
PW_MANAGER_API
G_DECLARE_FINAL_TYPE(PwManagerManager, pw_manager_manager, PW_MANAGER, MANAGER, GObject)

PW_MANAGER_API PwManagerManager* pw_manager_manager_new(const char* directory, GError** error);
PW_MANAGER_API const char* pw_manager_manager_get_directory(PwManagerManager* self);
PW_MANAGER_API const char* pw_manager_get_extension_directory(void);
PW_MANAGER_API gboolean pw_manager_manager_set_up_web_context(PwManagerManager* self,
    WebKitWebContext* context, const char* extension_directory, PwManagerFormDetection detection,
    GError** error);
PW_MANAGER_API gboolean pw_manager_manager_attach(
    PwManagerManager* self, WebKitWebView* view, GError** error);
PW_MANAGER_API void pw_manager_manager_detach(PwManagerManager* self, WebKitWebView* view);

PW_MANAGER_API void pw_manager_manager_list_async(PwManagerManager* self,
    GCancellable* cancellable, GAsyncReadyCallback callback, gpointer user_data);
PW_MANAGER_API GPtrArray* pw_manager_manager_list_finish(
    PwManagerManager* self, GAsyncResult* result, GError** error);
PW_MANAGER_API void pw_manager_manager_remove_async(PwManagerManager* self, const char* site,
    const char* username, GCancellable* cancellable, GAsyncReadyCallback callback,
    gpointer user_data);
PW_MANAGER_API gboolean pw_manager_manager_remove_finish(
    PwManagerManager* self, GAsyncResult* result, GError** error);
PW_MANAGER_API void pw_manager_manager_export_async(PwManagerManager* self, const char* path,
    GCancellable* cancellable, GAsyncReadyCallback callback, gpointer user_data);
PW_MANAGER_API gboolean pw_manager_manager_export_finish(
    PwManagerManager* self, GAsyncResult* result, guint* exported, GError** error);
PW_MANAGER_API void pw_manager_manager_import_async(PwManagerManager* self, const char* path,
    GCancellable* cancellable, GAsyncReadyCallback callback, gpointer user_data);
PW_MANAGER_API gboolean pw_manager_manager_import_finish(
    PwManagerManager* self, GAsyncResult* result, guint* imported, GError** error);

G_END_DECLS

#endif
