// SPDX-License-Identifier: LGPL-2.1-or-later
// The extension's reach into pages: its own script world, where page
// scripts can't change the prototypes or globals that it sees, and the
// calls it makes there. Values go in as arguments of JavaScriptCore calls,
// never as program text; an exception is cleared after every call and
// counts as "nothing found".
#ifndef RISCOS_EXTENSION_PAGEFORMS_H
#define RISCOS_EXTENSION_PAGEFORMS_H

#include "extension/rules/LoginDetection.h"
#include "shared/GRefPtr.h"

#include "extension/page/WebKitExtensionApi.h"

#include <string>
#include <vector>

namespace riscos::Vesk::extensions::pwmanager {

// The password manager's script world, made on first use and kept for the
// life of the web process.
WebKitScriptWorld* passwordManagerWorld();

// The context of `frame` in that world (null when it has none).
GRefPtr<JSCContext> frameContext(WebKitFrame* frame);

// Whether a document given in our world holds a control that the
// rules of `mode` could take (for Names one named like the words, for
// Extended a password input or a user-name-like input, or an open shadow
// root known to hold controls): the controls describeDocument() starts
// from. One selector query and no program of ours, so that a document
// without any costs neither the helpers nor a search.
bool hasCandidateControl(JSCValue* document, FormDetection mode);
// The selector of those controls.
const std::string& candidateSelector(FormDetection mode);

// The controls that may make up login forms in one document, with their
// elements (held in the world's wrappers) and the document.
struct DocumentControls {
    GRefPtr<JSCValue> document;
    std::vector<ControlDescription> controls;
    std::vector<bool> seen; // already given to a fill (markSeen)
    GRefPtr<JSCValue> elements; // a JavaScript array, one element per control
};

// Gathers the controls the rules of `mode` need, with one selector query:
// for Names the controls named like the words, grouped by form; for
// Extended every control of each form (or of the document's controls
// outside forms) that holds a password input or a user-name-like input.
DocumentControls describeDocument(JSCContext* context, FormDetection mode);
// The same for a document given in our world (a frame's, say).
DocumentControls describeDocument(JSCValue* document, FormDetection mode);
// The document of a context of our world (null when it has none).
GRefPtr<JSCValue> contextDocument(JSCContext* context);

// Calls notify(document, data) when the page adds inputs to the document,
// and notify(frameDocument, data) when a same-origin frame in it loads
// (frames added later included). Installed once per document. A document
// without frames or known shadow roots is watched through the engine's
// calls, with no program of ours, until the page first adds or removes
// nodes in it; the document observer program then takes over and is given
// that change.
void observeDocument(JSCValue* document, void (*notify)(JSCValue* document, gpointer data),
    gpointer data);
// Watches a document that shows no candidate control yet with no program
// of ours: calls notify(document, data) for every batch of nodes the page
// adds, and on a focus into an input of an open shadow root (whose root
// it first notes, as noteShadowRoots() does). Until one of those, or a
// change of an attribute the candidate query reads, hasCandidateControl()
// answers for it without a query. Cheaper to set up than
// observeDocument(), which takes over once stopLightObserver() has ended
// it. Installed once per document.
void observeDocumentLightly(
    JSCValue* document, void (*notify)(JSCValue* document, gpointer data), gpointer data);
void stopLightObserver(JSCValue* document);
// Calls notify(document, data) once, at the first act in the document: a
// focus, a key or pointer press, or typing. It is told at the window,
// before the document's own listeners hear of that act, so that listeners
// notify adds to the document hear it too. `name` tells one such wait of
// a document from another; a document waits, or has waited, once for each.
// Made through the engine's calls, with no program of ours.
void wakeOnFirstAct(JSCValue* document, const char* name,
    void (*notify)(JSCValue* document, gpointer data), gpointer data);
// Whether the document holds a frame element or has frames.
bool hasFrames(JSCValue* document);
// Whether the document may show an extended candidate control
// (hasCandidateControl()) or holds a frame element or has frames
// (hasFrames()), asked in one pass over the document: false only when it
// shows neither. `candidate`, when given, is set to whether that pass
// found a candidate control, which hasCandidateControl() then would too.
bool mayShowCandidateOrFrame(JSCValue* document, bool* candidate = nullptr);
// The documents of the same-origin frames of `document` that have loaded,
// and of their own same-origin frames, each before its frames.
std::vector<GRefPtr<JSCValue>> loadedFrameDocuments(JSCValue* document);
// The same, each of them observed as observeDocument() does, by the
// program of `document`'s own context: a frame's context gets none.
std::vector<GRefPtr<JSCValue>> observeLoadedFrames(
    JSCValue* document, void (*notify)(JSCValue* document, gpointer data), gpointer data);

// The element of control `index` (null when there is none).
GRefPtr<JSCValue> controlElement(const DocumentControls& found, int index);

// A number that names the document for the life of the process, the same
// for every call on that document; 0 when it can't be had.
unsigned documentId(JSCValue* document);
// The document's address, read in our world (empty when it can't be read).
std::string documentAddress(JSCValue* document);
// Whether the document still shows in its frame.
bool documentIsCurrent(JSCValue* document);

// Calls notify(document, data) when one of the elements (all of one
// document) may have become visible: it gets a size, or a <details> opens.
// Each element is watched once, for as long as its document lives.
void watchUntilVisible(const std::vector<JSCValue*>& elements,
    void (*notify)(JSCValue* document, gpointer data), gpointer data);
// Remembers the open shadow roots that hold `elements` (JSCValues of
// controls in `document`), so that the extended search looks into them and
// their added controls are noticed as the document's are. Whether any of
// them is outside the document itself (in a shadow root, or not told).
bool noteShadowRoots(JSCValue* document, GPtrArray* elements);
// Whether the last search of `document` (describeDocument()) described
// every one of the elements, as a control of the form it is in now, or the
// document, watched by observeDocument(), has not changed since that search
// (no node added or removed, no type, name, id, autocomplete or form
// attribute changed, no shadow root noted): the engine then tells of
// controls that were known already. False for a document never searched,
// which stays without our helpers.
bool allDescribed(JSCValue* document, GPtrArray* elements);
// Whether the document is the page's main-frame document.
bool documentIsTop(JSCValue* document);
// The frame element that shows `document`, read with no program of ours;
// null for a main-frame document, and for one whose frame element is in a
// document of another origin, which it can't see.
GRefPtr<JSCValue> frameElementOf(JSCValue* document);

// Whether the element is rendered with a size (this lays the page out).
bool isRendered(JSCValue* element);
// Whether the element is read-only now; if so, notify(document, data) is
// called once the page has made it writable.
bool watchUntilWritable(
    JSCValue* element, void (*notify)(JSCValue* document, gpointer data), gpointer data);
// What a login form's controls show: whether `key` (its password input, or
// its one input) is rendered with a size, and then whether a person can
// plainly see it and `other` (its user-name input, or null): rendered, not
// faded out, not tiny, not clipped away, within the page and, in the
// viewport, on top at its centre. One call; costs a style and a layout read
// per ancestor, the ancestors both share read once.
enum class FormVisibility { NotRendered, Hidden, Visible };
FormVisibility formVisibility(JSCValue* key, JSCValue* other);
// Calls notify(id, data) on a trusted focus of one of the elements that
// follows a trusted key or pointer press: the person acting on the form.
void armFocusFill(const std::vector<JSCValue*>& elements, unsigned id,
    void (*notify)(guint id, gpointer data), gpointer data);
// Starts noting the trusted key and pointer presses in the document.
void watchUserActs(JSCValue* document);
// Whether a submission while `element` has the focus is the person's own:
// true when the focus is elsewhere or a key or pointer was pressed just
// before; also true when it can't be told.
bool submissionStartedByUser(JSCValue* element);
// The text field at `index` of a submitted form, counted as the names
// mode's submission lists them, or null.
GRefPtr<JSCValue> submittedTextField(JSCValue* form, int index);
// Undoes markSeen().
void clearSeen(JSCValue* element);

// Marks an element as given to a fill, so that a later search skips it.
void markSeen(JSCValue* element);
// The same for the controls at `positions` in `found`, in one call.
void markSeen(const DocumentControls& found, const std::vector<int>& positions);

// Whether `element` may still be written: it is in `document`, has the type
// `type` it had when it was found, is neither disabled nor read-only, and
// the user has not edited it.
bool stillFillable(JSCValue* element, JSCValue* document, const std::string& type);

// Writes `value`, every byte, into the element as the browser's own
// autofill does (for a textarea: the value, then "input" and "change").
void fillElement(JSCValue* element, const std::string& tag, const char* value);

} // namespace riscos::Vesk::extensions::pwmanager

#endif
