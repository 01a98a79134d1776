// SPDX-License-Identifier: LGPL-2.1-or-later
// The page seam on WebKitGTK 6.0, which has no DOM bindings and no page
// "will-submit-form": the form manager of a script world hands over the
// submitted form as a JavaScript value, and its text fields are read in
// that world, where page scripts can't change the prototypes or getters.
#include "extension/page/PageSeam.h"
#include "extension/page/ScriptEvaluation.h"

#include "shared/GRefPtr.h"

#include <cstring>

namespace riscos::Vesk::extensions::pwmanager {

namespace {

SubmissionHandler s_handler = nullptr;

// A text converted from a JavaScript string, wiped before it is freed, as
// it may be a password.
struct WipedText {
    char* text = nullptr;
    ~WipedText()
    {
        if (text) {
            detail::secure_wipe(text, std::strlen(text));
            g_free(text);
        }
    }
};

void onWillSubmitForm(
    WebKitWebFormManager*, JSCValue* form, WebKitFrame* sourceFrame, WebKitFrame*, gpointer data)
{
    auto* page = static_cast<WebKitWebPage*>(data);
    if (!s_handler || !WEBKIT_IS_WEB_PAGE(page) || !form || !jsc_value_is_object(form))
        return;
    JSCContext* context = jsc_value_get_context(form); // transfer none
    GRefPtr<JSCValue> reader = evaluatePageProgram(context, "text-fields.js");
    if (clearException(context) || !reader || !jsc_value_is_function(reader.get()))
        return;
    GRefPtr<JSCValue> fields = adoptGRef(
        jsc_value_function_call(reader.get(), JSC_TYPE_VALUE, form, G_TYPE_NONE)); // transfer full
    if (clearException(context) || !fields || !jsc_value_is_array(fields.get()))
        return;
    GRefPtr<JSCValue> lengthValue
        = adoptGRef(jsc_value_object_get_property(fields.get(), "length")); // transfer full
    const int length = lengthValue ? jsc_value_to_int32(lengthValue.get()) : 0;
    if (length < 1 || length % 2 != 1)
        return;

    SubmittedForm submitted;
    for (int k = 0; k < length; ++k) {
        GRefPtr<JSCValue> item = adoptGRef(
            jsc_value_object_get_property_at_index(fields.get(), guint(k))); // transfer full
        WipedText text { item && jsc_value_is_string(item.get())
                ? jsc_value_to_string(item.get()) // transfer full
                : nullptr };
        if (k == 0)
            submitted.documentAddress = text.text ? text.text : "";
        else if (k % 2 == 1)
            submitted.names.emplace_back(text.text ? text.text : "");
        else
            submitted.values.emplace_back(text.text);
    }
    clearException(context);
    submitted.form = GRefPtr<JSCValue>(form);
    submitted.mainFrame
        = !sourceFrame || !WEBKIT_IS_FRAME(sourceFrame) || webkit_frame_is_main_frame(sourceFrame);
    s_handler(page, submitted);
}

} // namespace

WebKitWebPage* pageWithId(WebProcessExtension* extension, guint64 id)
{
    return extension ? webkit_web_process_extension_get_page(extension, id) : nullptr;
}

bool mainDocumentMayMatch(WebKitWebPage*, const std::string&)
{
    return true;
}

namespace {

FormControlsHandler s_controlsHandler = nullptr;

void onFormControlsAssociated(WebKitWebFormManager*, WebKitFrame* frame, GPtrArray*, gpointer page)
{
    if (s_controlsHandler && WEBKIT_IS_WEB_PAGE(page) && frame && WEBKIT_IS_FRAME(frame))
        s_controlsHandler(WEBKIT_WEB_PAGE(page), frame);
}

} // namespace

void connectFormControlsAssociated(
    WebKitWebPage* page, WebKitScriptWorld* world, FormControlsHandler handler)
{
    s_controlsHandler = handler;
    WebKitWebFormManager* manager = webkit_web_page_get_form_manager(page, world); // transfer none
    if (manager)
        g_signal_connect_data(manager, "form-controls-associated",
            G_CALLBACK(onFormControlsAssociated), page, nullptr, GConnectFlags(0));
}

void connectFormSubmission(WebKitWebPage* page, WebKitScriptWorld* world, SubmissionHandler handler)
{
    s_handler = handler;
    // The form manager belongs to the page (transfer none); the page
    // outlives its signals.
    WebKitWebFormManager* manager = webkit_web_page_get_form_manager(page, world);
    if (manager)
        g_signal_connect_data(manager, "will-submit-form", G_CALLBACK(onWillSubmitForm), page,
            nullptr, GConnectFlags(0));
}

} // namespace riscos::Vesk::extensions::pwmanager
