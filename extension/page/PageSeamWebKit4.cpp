// SPDX-License-Identifier: LGPL-2.1-or-later
// The page seam on WebKitGTK 4.0 and 4.1.
#include "extension/page/PageSeam.h"

#include "shared/GRefPtr.h"

namespace riscos::Vesk::extensions::pwmanager {

namespace {

// Hands a page's form submissions and newly associated form controls to plain callbacks, and looks
// up pages and elements for callers. The handlers and the script world are file-wide, not per
// page: the connect functions store them and then hook the page's signal, so a later call replaces
// them for pages connected before as well. A signal passes its checks first; a submission is then
// copied into a SubmittedForm that lives only for the handler call.
SubmissionHandler s_handler = nullptr;
WebKitScriptWorld* s_world = nullptr; // borrowed: lives as long as the process

// The address of the document that holds a form, read through the DOM
// bindings rather than script, so the page can't change what it says.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS
std::string formDocumentAddress(WebKitDOMElement* form)
{
    if (!form || !WEBKIT_DOM_IS_NODE(form))
        return {};
    WebKitDOMDocument* document
        = webkit_dom_node_get_owner_document(WEBKIT_DOM_NODE(form)); // transfer none
    if (!document)
        return {};
    GUniquePtr<char> address(webkit_dom_document_get_url(document)); // transfer full
    return address ? address.get() : std::string();
}

void onWillSubmitForm(WebKitWebPage* page, WebKitDOMElement* form, WebKitFormSubmissionStep step,
    WebKitFrame* sourceFrame, WebKitFrame*, GPtrArray* textFieldNames, GPtrArray* textFieldValues,
    gpointer)
{
    // WebKit emits the signal at two steps, before the DOM submit event and when the submission is
    // about to complete; taking just the second reports a submission once.
    if (step != WEBKIT_FORM_SUBMISSION_WILL_COMPLETE || !s_handler)
        return;
    // One index reads both arrays, so unequal lengths, such as 3 names and 2 values, drop the
    // submission rather than read past the shorter one.
    if (!WEBKIT_IS_WEB_PAGE(page) || !textFieldNames || !textFieldValues
        || textFieldNames->len != textFieldValues->len)
        return;
    SubmittedForm submitted;
    submitted.names.reserve(textFieldNames->len);
    submitted.values.reserve(textFieldNames->len);
    for (guint k = 0; k < textFieldNames->len; ++k) {
        const auto* name = static_cast<const char*>(g_ptr_array_index(textFieldNames, k));
        // A null name still takes a slot, as names[k] must belong to values[k].
        submitted.names.emplace_back(name ? name : "");
        submitted.values.emplace_back(
            static_cast<const char*>(g_ptr_array_index(textFieldValues, k)));
    }
    submitted.documentAddress = formDocumentAddress(form);
    submitted.mainFrame
        = !sourceFrame || !WEBKIT_IS_FRAME(sourceFrame) || webkit_frame_is_main_frame(sourceFrame);
    // Without a world, a source frame or a DOM object, form stays null and the handler still gets
    // the names and values.
    if (s_world && sourceFrame && WEBKIT_IS_FRAME(sourceFrame) && WEBKIT_DOM_IS_OBJECT(form))
        submitted.form = adoptGRef(webkit_frame_get_js_value_for_dom_object_in_script_world(
            sourceFrame, WEBKIT_DOM_OBJECT(form), s_world)); // transfer full
    s_handler(page, submitted);
}
G_GNUC_END_IGNORE_DEPRECATIONS

} // namespace

WebKitWebPage* pageWithId(WebProcessExtension* extension, guint64 id)
{
    return extension ? webkit_web_extension_get_page(extension, id) : nullptr;
}

G_GNUC_BEGIN_IGNORE_DEPRECATIONS
bool mainDocumentMayMatch(WebKitWebPage* page, const std::string& selector)
{
    WebKitDOMDocument* document = webkit_web_page_get_dom_document(page); // transfer none
    if (!document)
        return true;
    GUniqueOutPtr<GError> error;
    WebKitDOMElement* hit = webkit_dom_document_query_selector(
        document, selector.c_str(), error.outPtr()); // transfer none
    // An error, as from a selector that doesn't parse, counts as a possible match; false needs a
    // query that ran and hit nothing.
    return hit || error;
}
G_GNUC_END_IGNORE_DEPRECATIONS

namespace {

FormControlsHandler s_controlsHandler = nullptr;

void onFormControlsAssociated(WebKitWebPage* page, GPtrArray*, WebKitFrame* frame, gpointer)
{
    if (s_controlsHandler && WEBKIT_IS_WEB_PAGE(page) && frame && WEBKIT_IS_FRAME(frame))
        s_controlsHandler(page, frame);
}

} // namespace

void connectFormControlsAssociated(WebKitWebPage* page, WebKitScriptWorld*, FormControlsHandler handler)
{
    s_controlsHandler = handler;
    g_signal_connect_data(page, "form-controls-associated-for-frame",
        G_CALLBACK(onFormControlsAssociated), nullptr, nullptr, GConnectFlags(0));
}

void connectFormSubmission(WebKitWebPage* page, WebKitScriptWorld* world, SubmissionHandler handler)
{
    s_handler = handler;
    s_world = world;
    g_signal_connect_data(
        page, "will-submit-form", G_CALLBACK(onWillSubmitForm), nullptr, nullptr, GConnectFlags(0));
}

} // namespace riscos::Vesk::extensions::pwmanager
