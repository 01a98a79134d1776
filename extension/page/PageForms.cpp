// SPDX-License-Identifier: LGPL-2.1-or-later
#include "extension/page/PageForms.h"

#include "extension/rules/FieldNames.h"
#include "extension/page/ScriptEvaluation.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace riscos::Vesk::extensions::pwmanager {

namespace {

// On our wrapper of a lightly watched document: true while it is known to
// show no candidate control.
constexpr char kNoCandidateKey[] = "__pwmNoCandidate";

// Forgets that the document showed no candidate control.
void forgetNoCandidate(JSCValue* document)
{
    GRefPtr<JSCValue> no = adoptGRef(jsc_value_new_boolean(jsc_value_get_context(document), FALSE));
    jsc_value_object_set_property(document, kNoCandidateKey, no.get());
}

// The selectors of the two modes, made of our own word lists. Each is one
// tag with its tests in :is(): the engine then tests an element's tag once,
// not once per word, which on a page of thousands of inputs without a
// login is most of what a query costs.
std::string namesSelector()
{
    std::string s;
    for (const char* tag : { "input", "textarea" }) {
        std::string tests;
        for (const char* word : kUsernameWords)
            tests += std::string(tests.empty() ? "" : ", ") + "[name=\"" + word + "\"]";
        for (const char* word : kPasswordWords)
            tests += std::string(", ") + "[name=\"" + word + "\"]";
        s += std::string(s.empty() ? "" : ", ") + tag + ":is(" + tests + ")";
    }
    return s;
}

// The tests of the extended mode's password and e-mail inputs.
const char kExtendedTests[] = "[type=password], [type=email]";

std::string extendedSelector()
{
    return std::string("input:is(") + kExtendedTests + ")";
}

// The tests of inputs that say they take a user name, or whose name or id
// reads like a user name's (userNameLike()), for user-name steps, and of
// inputs whose name or id holds "pass" or "pwd", for a password-only form
// that shows its password as text; attribute tests on every input cost
// more, so they are made only when the document has no password input
// (whose groups hold their user-name inputs already).
std::string wordTests()
{
    std::string s = "[autocomplete~=username i], [autocomplete~=email i]";
    for (const char* attribute : { "name", "id" }) {
        // The English words only: every word more is a test of every input
        // of a page that has no login at all.
        for (const char* word : kUserNameWords)
            s += std::string(", [") + attribute + "*=" + word + " i]";
        for (const char* word : { "pass", "pwd" })
            s += std::string(", [") + attribute + "*=" + word + " i]";
    }
    return s;
}

std::string wordSelector()
{
    return "input:is(" + wordTests() + ")";
}

// The programs of a context, each defined on first use: the document
// observer, which a document that changes or has frames gets, and the
// helpers, which only a document that shows a candidate control needs, and
// which read what the watch of the person's acts (watchUserActs()) notes.
enum class Program { Observer, Helpers };

GRefPtr<JSCValue> programObject(JSCContext* context, Program program)
{
    switch (program) {
    case Program::Observer:
        return pageProgramObject(context, "__pwmDocumentWatch", "observer.js");
    case Program::Helpers:
        break;
    }
    return pageProgramObject(context, "__pwmHelpers", "helpers.js");
}

GRefPtr<JSCValue> callProgramV(
    JSCContext* context, Program program, const char* name, GType firstType, va_list args);

// Calls function `name` of the program with the typed arguments that follow
// (GType, value, ..., G_TYPE_NONE). Null when the call failed or threw.
GRefPtr<JSCValue> callProgram(
    JSCContext* context, Program program, const char* name, GType firstType, ...)
{
    va_list args;
    va_start(args, firstType);
    GRefPtr<JSCValue> result = callProgramV(context, program, name, firstType, args);
    va_end(args);
    return result;
}

// The same for a function of the helpers and of the document observer.
template <typename... Arguments>
GRefPtr<JSCValue> callHelper(JSCContext* context, const char* name, Arguments... arguments)
{
    return callProgram(context, Program::Helpers, name, arguments...);
}

template <typename... Arguments>
GRefPtr<JSCValue> callObserver(JSCContext* context, const char* name, Arguments... arguments)
{
    return callProgram(context, Program::Observer, name, arguments...);
}

GRefPtr<JSCValue> callProgramV(
    JSCContext* context, Program program, const char* name, GType firstType, va_list args)
{
    GRefPtr<JSCValue> object = programObject(context, program);
    if (!object)
        return nullptr;
    GRefPtr<JSCValue> function = adoptGRef(jsc_value_object_get_property(object.get(), name));
    if (!function || !jsc_value_is_function(function.get()))
        return nullptr;

    // Up to four arguments; our programs take no more.
    GRefPtr<GPtrArray> arguments = adoptGRef(g_ptr_array_new_with_free_func(g_object_unref));
    for (GType type = firstType; type != G_TYPE_NONE; type = va_arg(args, GType)) {
        JSCValue* value = nullptr;
        if (type == JSC_TYPE_VALUE) {
            value = JSC_VALUE(g_object_ref(va_arg(args, JSCValue*)));
        } else if (type == G_TYPE_STRING) {
            value = jsc_value_new_string(context, va_arg(args, const char*)); // transfer full
        } else if (type == G_TYPE_BOOLEAN) {
            value = jsc_value_new_boolean(context, va_arg(args, gboolean));
        } else if (type == G_TYPE_UINT) {
            value = jsc_value_new_number(context, va_arg(args, guint));
        }
        if (value)
            g_ptr_array_add(arguments.get(), value);
    }
    GRefPtr<JSCValue> result = adoptGRef(jsc_value_function_callv(function.get(), arguments->len,
        reinterpret_cast<JSCValue**>(arguments->pdata))); // transfer full
    if (clearException(context))
        return nullptr;
    return result;
}

GRefPtr<JSCContext> contextOf(JSCValue* value)
{
    return value ? GRefPtr<JSCContext>(jsc_value_get_context(value)) : nullptr; // transfer none
}

std::string text(JSCValue* value)
{
    if (!value || !jsc_value_is_string(value))
        return {};
    GUniquePtr<char> chars(jsc_value_to_string(value)); // transfer full
    return chars ? std::string(chars.get()) : std::string();
}

// An array of the context holding the elements that are there, in order.
GRefPtr<JSCValue> elementArray(JSCContext* context, const std::vector<JSCValue*>& elements)
{
    GRefPtr<JSCValue> list = adoptGRef(jsc_value_new_array(context, G_TYPE_NONE)); // full
    guint at = 0;
    for (JSCValue* element : elements) {
        if (element)
            jsc_value_object_set_property_at_index(list.get(), at++, element);
    }
    return list;
}

std::vector<std::string> split(const std::string& s, const char* separator)
{
    std::vector<std::string> parts;
    const std::size_t n = std::strlen(separator);
    std::size_t start = 0;
    while (true) {
        const std::size_t at = s.find(separator, start);
        parts.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            return parts;
        start = at + n;
    }
}

} // namespace

WebKitScriptWorld* passwordManagerWorld()
{
    // webkit_script_world_new: transfer full, kept for the process.
    static GRefPtr<WebKitScriptWorld> world = adoptGRef(webkit_script_world_new());
    return world.get();
}

const std::string& candidateSelector(FormDetection mode)
{
    // The queries describe() makes first; a user-name-like input counts
    // on its own when there is no password input.
    static const std::string names = namesSelector();
    static const std::string extended
        = std::string("input:is(") + kExtendedTests + ", " + wordTests() + ")";
    return mode == FormDetection::Extended ? extended : names;
}

bool hasCandidateControl(JSCValue* document, FormDetection mode)
{
    if (!document || !jsc_value_is_object(document))
        return false;
    GRefPtr<JSCContext> context = contextOf(document);
    const bool extended = mode == FormDetection::Extended;
    // A lightly watched document (observeDocumentLightly()) that had no
    // candidate control when last asked, and has had no node added nor any
    // attribute the query reads changed since, has none now either.
    GRefPtr<JSCValue> none = extended
        ? adoptGRef(jsc_value_object_get_property(document, kNoCandidateKey))
        : nullptr; // transfer full
    if (!none || !jsc_value_is_boolean(none.get()) || !jsc_value_to_boolean(none.get())) {
        const std::string& selector = candidateSelector(mode);
        GRefPtr<JSCValue> hit = adoptGRef(jsc_value_object_invoke_method(document,
            "querySelector", G_TYPE_STRING, selector.c_str(), G_TYPE_NONE)); // transfer full
        if (clearException(context.get()))
            return false;
        if (hit && jsc_value_is_object(hit.get()))
            return true;
        if (!extended)
            return false;
        GRefPtr<JSCValue> light
            = adoptGRef(jsc_value_object_get_property(document, "__pwmLight")); // transfer full
        if (light && jsc_value_is_object(light.get())) {
            GRefPtr<JSCValue> yes = adoptGRef(jsc_value_new_boolean(context.get(), TRUE));
            jsc_value_object_set_property(document, kNoCandidateKey, yes.get());
        }
        clearException(context.get());
    }
    // The document's query does not reach into shadow roots; a document
    // whose roots hold controls (noteShadowRoots()) is searched too.
    GRefPtr<JSCValue> roots
        = adoptGRef(jsc_value_object_get_property(document, "__pwmRoots")); // transfer full
    clearException(context.get());
    return roots && jsc_value_is_array(roots.get());
}

GRefPtr<JSCContext> frameContext(WebKitFrame* frame)
{
    if (!frame || !WEBKIT_IS_FRAME(frame))
        return nullptr;
    return adoptGRef(webkit_frame_get_js_context_for_script_world(
        frame, passwordManagerWorld())); // transfer full
}

GRefPtr<JSCValue> contextDocument(JSCContext* context)
{
    if (!context)
        return nullptr;
    GRefPtr<JSCValue> document = adoptGRef(jsc_context_get_value(context, "document")); // full
    if (!document || !jsc_value_is_object(document.get()))
        return nullptr;
    return document;
}

DocumentControls describeDocument(JSCContext* context, FormDetection mode)
{
    return describeDocument(contextDocument(context).get(), mode);
}

DocumentControls describeDocument(JSCValue* document, FormDetection mode)
{
    DocumentControls found;
    if (!document || !jsc_value_is_object(document))
        return found;
    GRefPtr<JSCContext> owner = contextOf(document);
    JSCContext* context = owner.get();
    found.document = GRefPtr<JSCValue>(document);
    static const std::string names = namesSelector();
    static const std::string extended = extendedSelector();
    static const std::string words = wordSelector();
    const bool isExtended = mode == FormDetection::Extended;
    GRefPtr<JSCValue> result
        = callHelper(context, "describe", JSC_TYPE_VALUE, found.document.get(), G_TYPE_BOOLEAN,
            gboolean(isExtended), G_TYPE_STRING, (isExtended ? extended : names).c_str(),
            G_TYPE_STRING, isExtended ? words.c_str() : "", G_TYPE_NONE);
    if (!result || !jsc_value_is_object(result.get()))
        return {};
    GRefPtr<JSCValue> records = adoptGRef(jsc_value_object_get_property(result.get(), "text"));
    found.elements = adoptGRef(jsc_value_object_get_property(result.get(), "elements"));
    clearException(context);
    const std::string all = text(records.get());
    if (all.empty() || !found.elements)
        return found;
    for (const std::string& line : split(all, "\x1e")) {
        const std::vector<std::string> f = split(line, "\x1f");
        if (f.size() != 13)
            return {};
        ControlDescription c;
        c.group = std::atoi(f[0].c_str());
        c.tag = f[1];
        c.type = f[2];
        c.name = f[3];
        c.id = f[4];
        c.autocomplete = f[5];
        c.label = f[6];
        c.caption = f[7];
        c.visible = f[8] == "1";
        c.disabled = f[9] == "1";
        c.readOnly = f[10] == "1";
        c.formHint = f[12];
        found.controls.push_back(std::move(c));
        found.seen.push_back(f[11] == "1");
    }
    return found;
}

GRefPtr<JSCValue> controlElement(const DocumentControls& found, int index)
{
    if (!found.elements || index < 0 || static_cast<std::size_t>(index) >= found.controls.size())
        return nullptr;
    GRefPtr<JSCValue> element = adoptGRef(jsc_value_object_get_property_at_index(
        found.elements.get(), static_cast<guint>(index))); // transfer full
    clearException(contextOf(found.elements.get()).get());
    if (!element || !jsc_value_is_object(element.get()))
        return nullptr;
    return element;
}

void watchUntilVisible(const std::vector<JSCValue*>& elements,
    void (*notify)(JSCValue* document, gpointer data), gpointer data)
{
    if (elements.empty() || !elements[0])
        return;
    GRefPtr<JSCContext> context = contextOf(elements[0]);
    GRefPtr<JSCValue> list = elementArray(context.get(), elements);
    // A function of our world that calls back with the document; it keeps
    // no reference to anything of ours.
    GRefPtr<JSCValue> function = adoptGRef(jsc_value_new_function(context.get(), nullptr,
        G_CALLBACK(notify), data, nullptr, G_TYPE_NONE, 1, JSC_TYPE_VALUE)); // transfer full
    callHelper(context.get(), "watch", JSC_TYPE_VALUE, list.get(), JSC_TYPE_VALUE, function.get(),
        G_TYPE_NONE);
}

namespace {

// The notify of a document's watch, held by a function of our world.
struct LightNotify {
    void (*notify)(JSCValue* document, gpointer data);
    gpointer data;
};

void freeLightNotify(gpointer data)
{
    delete static_cast<LightNotify*>(data);
}

// The input of an open shadow root or of the document that a focus event
// went to, and the document it was heard on (the listener's target); null
// for any other focus.
GRefPtr<JSCValue> focusedInput(JSCValue* event, GRefPtr<JSCValue>& document)
{
    if (!event || !jsc_value_is_object(event))
        return nullptr;
    GRefPtr<JSCContext> context = contextOf(event);
    document = adoptGRef(jsc_value_object_get_property(event, "currentTarget")); // transfer full
    GRefPtr<JSCValue> path = adoptGRef(
        jsc_value_object_invoke_method(event, "composedPath", G_TYPE_NONE)); // transfer full
    GRefPtr<JSCValue> inner = path && jsc_value_is_array(path.get())
        ? adoptGRef(jsc_value_object_get_property_at_index(path.get(), 0))
        : nullptr; // transfer full
    GRefPtr<JSCValue> name = inner && jsc_value_is_object(inner.get())
        ? adoptGRef(jsc_value_object_get_property(inner.get(), "localName"))
        : nullptr; // transfer full
    if (clearException(context.get()) || !document || !jsc_value_is_object(document.get())
        || text(name.get()) != "input")
        return nullptr;
    return inner;
}

// Watches the document for added and removed nodes and for changes of the
// attributes named, through the engine's calls: a MutationObserver calling
// `onChanges` with each batch of records, and a focus listener on the
// document calling `onFocus` with each focus event. Both functions hold
// their own copy of notify and data, freed with them. The observer, or
// null when the window has none; `focusListener` is set to the listener.
GRefPtr<JSCValue> watchThroughEngine(JSCValue* document, JSCValue* constructor,
    GCallback onChanges, GCallback onFocus, const std::vector<const char*>& attributeNames,
    void (*notify)(JSCValue* document, gpointer data), gpointer data,
    GRefPtr<JSCValue>& changesListener, GRefPtr<JSCValue>& focusListener)
{
    GRefPtr<JSCContext> context = contextOf(document);
    changesListener = adoptGRef(jsc_value_new_function(context.get(), nullptr, onChanges,
        new LightNotify { notify, data }, freeLightNotify, G_TYPE_NONE, 1,
        JSC_TYPE_VALUE)); // transfer full
    focusListener = adoptGRef(jsc_value_new_function(context.get(), nullptr, onFocus,
        new LightNotify { notify, data }, freeLightNotify, G_TYPE_NONE, 1,
        JSC_TYPE_VALUE)); // transfer full
    GRefPtr<JSCValue> observer = adoptGRef(jsc_value_constructor_call(
        constructor, JSC_TYPE_VALUE, changesListener.get(), G_TYPE_NONE)); // transfer full
    if (clearException(context.get()) || !observer || !jsc_value_is_object(observer.get()))
        return nullptr;
    GRefPtr<JSCValue> options = adoptGRef(jsc_value_new_object(context.get(), nullptr, nullptr));
    GRefPtr<JSCValue> yes = adoptGRef(jsc_value_new_boolean(context.get(), TRUE));
    jsc_value_object_set_property(options.get(), "childList", yes.get());
    jsc_value_object_set_property(options.get(), "subtree", yes.get());
    GRefPtr<JSCValue> attributes = adoptGRef(jsc_value_new_array(context.get(), G_TYPE_NONE));
    for (std::size_t i = 0; i < attributeNames.size(); ++i) {
        GRefPtr<JSCValue> name = adoptGRef(jsc_value_new_string(context.get(), attributeNames[i]));
        jsc_value_object_set_property_at_index(attributes.get(), guint(i), name.get());
    }
    jsc_value_object_set_property(options.get(), "attributeFilter", attributes.get());
    GRefPtr<JSCValue> ignored = adoptGRef(jsc_value_object_invoke_method(observer.get(), "observe",
        JSC_TYPE_VALUE, document, JSC_TYPE_VALUE, options.get(), G_TYPE_NONE));
    ignored = adoptGRef(jsc_value_object_invoke_method(document, "addEventListener", G_TYPE_STRING,
        "focusin", JSC_TYPE_VALUE, focusListener.get(), G_TYPE_BOOLEAN, TRUE, G_TYPE_NONE));
    clearException(context.get());
    return observer;
}

// Ends a watch of watchThroughEngine() whose observer and focus listener
// the document holds as `observerKey` and `focusKey`; the changes it had
// not yet told of, or null.
GRefPtr<JSCValue> endWatch(JSCValue* document, const char* observerKey, const char* focusKey)
{
    GRefPtr<JSCContext> context = contextOf(document);
    GRefPtr<JSCValue> observer
        = adoptGRef(jsc_value_object_get_property(document, observerKey)); // transfer full
    GRefPtr<JSCValue> onFocus
        = adoptGRef(jsc_value_object_get_property(document, focusKey)); // transfer full
    if (clearException(context.get()) || !observer || !jsc_value_is_object(observer.get()))
        return nullptr;
    GRefPtr<JSCValue> pending = adoptGRef(
        jsc_value_object_invoke_method(observer.get(), "takeRecords", G_TYPE_NONE)); // full
    GRefPtr<JSCValue> ignored
        = adoptGRef(jsc_value_object_invoke_method(observer.get(), "disconnect", G_TYPE_NONE));
    if (onFocus && jsc_value_is_function(onFocus.get()))
        ignored = adoptGRef(
            jsc_value_object_invoke_method(document, "removeEventListener", G_TYPE_STRING,
                "focusin", JSC_TYPE_VALUE, onFocus.get(), G_TYPE_BOOLEAN, TRUE, G_TYPE_NONE));
    GRefPtr<JSCValue> none = adoptGRef(jsc_value_new_null(context.get()));
    jsc_value_object_set_property(document, observerKey, none.get());
    jsc_value_object_set_property(document, focusKey, none.get());
    if (clearException(context.get()) || !pending || !jsc_value_is_array(pending.get()))
        return nullptr;
    return pending;
}

// The document a batch of mutation records is about.
GRefPtr<JSCValue> recordsDocument(JSCValue* records)
{
    if (!records || !jsc_value_is_array(records))
        return nullptr;
    GRefPtr<JSCContext> context = contextOf(records);
    GRefPtr<JSCValue> first
        = adoptGRef(jsc_value_object_get_property_at_index(records, 0)); // transfer full
    GRefPtr<JSCValue> target = first && jsc_value_is_object(first.get())
        ? adoptGRef(jsc_value_object_get_property(first.get(), "target"))
        : nullptr; // transfer full
    GRefPtr<JSCValue> owner = target && jsc_value_is_object(target.get())
        ? adoptGRef(jsc_value_object_get_property(target.get(), "ownerDocument"))
        : nullptr; // transfer full; null for the document itself
    if (clearException(context.get()))
        return nullptr;
    if (owner && jsc_value_is_object(owner.get()))
        return owner;
    return target && jsc_value_is_object(target.get()) ? target : nullptr;
}

// Whether one of the mutation records tells of added or removed nodes
// (the others tell of attributes the candidate query reads).
bool anyChildList(JSCValue* records)
{
    GRefPtr<JSCContext> context = contextOf(records);
    for (guint i = 0;; ++i) {
        GRefPtr<JSCValue> record
            = adoptGRef(jsc_value_object_get_property_at_index(records, i)); // transfer full
        if (!record || !jsc_value_is_object(record.get()))
            break;
        GRefPtr<JSCValue> type
            = adoptGRef(jsc_value_object_get_property(record.get(), "type")); // transfer full
        if (text(type.get()) == "childList")
            return true;
    }
    clearException(context.get());
    return false;
}

void onLightMutations(JSCValue* records, gpointer data)
{
    auto* light = static_cast<LightNotify*>(data);
    GRefPtr<JSCValue> document = recordsDocument(records);
    if (!document)
        return;
    forgetNoCandidate(document.get());
    if (anyChildList(records))
        light->notify(document.get(), light->data);
}

// A focus into an input inside an open shadow root, which no one else
// tells of: its root is noted and the document searched again.
void onLightFocus(JSCValue* event, gpointer data)
{
    auto* light = static_cast<LightNotify*>(data);
    GRefPtr<JSCValue> document;
    GRefPtr<JSCValue> inner = focusedInput(event, document);
    if (!inner)
        return;
    GRefPtr<GPtrArray> list = adoptGRef(g_ptr_array_new());
    g_ptr_array_add(list.get(), inner.get());
    if (noteShadowRoots(document.get(), list.get()))
        light->notify(document.get(), light->data);
}

} // namespace

namespace {

// The document observer program watches the document from now on
// (observer.js, observe()), calling notify(document, data).
void observeByProgram(
    JSCValue* document, void (*notify)(JSCValue* document, gpointer data), gpointer data)
{
    GRefPtr<JSCContext> context = contextOf(document);
    // A function of our world that calls back with a document; it keeps no
    // reference to anything of ours.
    GRefPtr<JSCValue> function = adoptGRef(jsc_value_new_function(context.get(), nullptr,
        G_CALLBACK(notify), data, nullptr, G_TYPE_NONE, 1, JSC_TYPE_VALUE)); // transfer full
    callObserver(context.get(), "observe", JSC_TYPE_VALUE, document, JSC_TYPE_VALUE, function.get(),
        G_TYPE_NONE);
}

// Whether the value of the document's property `name` is the number 1.
bool markedOne(JSCValue* document, const char* name)
{
    GRefPtr<JSCValue> mark = adoptGRef(jsc_value_object_get_property(document, name)); // full
    const bool one = mark && jsc_value_is_number(mark.get()) && jsc_value_to_int32(mark.get()) == 1;
    clearException(contextOf(document).get());
    return one;
}

// The number of frames of the document's window; -1 when it has none or
// it can't be told.
int windowFrameCount(JSCValue* document)
{
    GRefPtr<JSCContext> context = contextOf(document);
    GRefPtr<JSCValue> view
        = adoptGRef(jsc_value_object_get_property(document, "defaultView")); // transfer full
    GRefPtr<JSCValue> frames = view && jsc_value_is_object(view.get())
        ? adoptGRef(jsc_value_object_get_property(view.get(), "length"))
        : nullptr; // transfer full
    if (clearException(context.get()) || !frames || !jsc_value_is_number(frames.get()))
        return -1;
    return jsc_value_to_int32(frames.get());
}

// Counts a batch of changes of a watched document as the observer
// program does (__pwmChanges, which describe() and described() compare).
void countChange(JSCValue* document)
{
    GRefPtr<JSCContext> context = contextOf(document);
    GRefPtr<JSCValue> count
        = adoptGRef(jsc_value_object_get_property(document, "__pwmChanges")); // transfer full
    const double now
        = count && jsc_value_is_number(count.get()) ? jsc_value_to_double(count.get()) : 0;
    GRefPtr<JSCValue> next = adoptGRef(jsc_value_new_number(context.get(), now + 1));
    jsc_value_object_set_property(document, "__pwmChanges", next.get());
    clearException(context.get());
}

// Hands the records to the observer program's own handler of the document.
void deliverToProgram(JSCValue* document, JSCValue* records)
{
    GRefPtr<JSCContext> context = contextOf(document);
    GRefPtr<JSCValue> handler
        = adoptGRef(jsc_value_object_get_property(document, "__pwmOnMutations")); // full
    if (!clearException(context.get()) && handler && jsc_value_is_function(handler.get())) {
        GRefPtr<JSCValue> ignored = adoptGRef(
            jsc_value_function_call(handler.get(), JSC_TYPE_VALUE, records, G_TYPE_NONE));
    }
    clearException(context.get());
}

// Ends the quiet watch of the document (its observer and its focus
// listener); the changes it had not yet told of, or null.
GRefPtr<JSCValue> endQuietWatch(JSCValue* document)
{
    return endWatch(document, "__pwmQuietWatch", "__pwmQuietFocus");
}

bool fewInDocument(JSCValue* document, GPtrArray* elements);

// A batch of changes of a quietly watched document (or of a shadow root
// of it): counted; once nodes come or go, the observer program takes
// over and is handed the batch, as if it had watched from the start.
void onQuietChanges(JSCValue* records, gpointer data)
{
    const LightNotify watch = *static_cast<LightNotify*>(data);
    GRefPtr<JSCValue> document = recordsDocument(records);
    if (!document)
        return;
    if (!anyChildList(records)) {
        countChange(document.get());
        return;
    }
    GRefPtr<JSCValue> pending = endQuietWatch(document.get());
    if (!markedOne(document.get(), "__pwmObserved"))
        observeByProgram(document.get(), watch.notify, watch.data);
    if (!markedOne(document.get(), "__pwmObserved")) {
        countChange(document.get());
        return;
    }
    deliverToProgram(document.get(), records);
    if (pending && jsc_value_is_array(pending.get())) {
        GRefPtr<JSCValue> first
            = adoptGRef(jsc_value_object_get_property_at_index(pending.get(), 0)); // full
        clearException(contextOf(document.get()).get());
        if (first && jsc_value_is_object(first.get()))
            deliverToProgram(document.get(), pending.get());
    }
}

// A focus into an input of an open shadow root of a quietly watched
// document, which no one else tells of: its root is noted and, when it is
// new, the document searched again (as the observer program does).
void onQuietFocus(JSCValue* event, gpointer data)
{
    auto* watch = static_cast<LightNotify*>(data);
    GRefPtr<JSCValue> document;
    GRefPtr<JSCValue> inner = focusedInput(event, document);
    if (!inner)
        return;
    GRefPtr<JSCContext> context = contextOf(event);
    // An input of the document itself has no root to note.
    GRefPtr<GPtrArray> one = adoptGRef(g_ptr_array_new());
    g_ptr_array_add(one.get(), inner.get());
    if (fewInDocument(document.get(), one.get()))
        return;
    GRefPtr<JSCValue> list = elementArray(context.get(), { inner.get() });
    GRefPtr<JSCValue> added = callObserver(context.get(), "noteRoots", JSC_TYPE_VALUE,
        document.get(), JSC_TYPE_VALUE, list.get(), G_TYPE_NONE);
    if (added && jsc_value_is_boolean(added.get()) && jsc_value_to_boolean(added.get()))
        watch->notify(document.get(), watch->data);
}

} // namespace

void observeDocument(
    JSCValue* document, void (*notify)(JSCValue* document, gpointer data), gpointer data)
{
    if (!document || !jsc_value_is_object(document))
        return;
    GRefPtr<JSCContext> context = contextOf(document);
    GRefPtr<JSCValue> quiet
        = adoptGRef(jsc_value_object_get_property(document, "__pwmQuietWatch")); // full
    GRefPtr<JSCValue> roots
        = adoptGRef(jsc_value_object_get_property(document, "__pwmRoots")); // transfer full
    if (clearException(context.get()) || (quiet && jsc_value_is_object(quiet.get()))
        || markedOne(document, "__pwmObserved"))
        return;
    // A document with frames, or with shadow roots known to hold controls,
    // has the observer program at once. Any other is watched for the same
    // changes through the engine's calls, with no program of ours, until
    // the page adds or removes nodes: most documents don't, once loaded.
    GRefPtr<JSCValue> view
        = adoptGRef(jsc_value_object_get_property(document, "defaultView")); // transfer full
    GRefPtr<JSCValue> constructor = view && jsc_value_is_object(view.get())
        ? adoptGRef(jsc_value_object_get_property(view.get(), "MutationObserver"))
        : nullptr; // transfer full
    if (clearException(context.get()) || !constructor
        || !jsc_value_is_constructor(constructor.get()) || windowFrameCount(document) != 0
        || (roots && jsc_value_is_array(roots.get()))) {
        observeByProgram(document, notify, data);
        return;
    }
    // What the observer program watches for (observer.js, watchOptions).
    GRefPtr<JSCValue> onChanges, onFocus;
    GRefPtr<JSCValue> observer = watchThroughEngine(document, constructor.get(),
        G_CALLBACK(onQuietChanges), G_CALLBACK(onQuietFocus),
        { "type", "name", "id", "autocomplete", "form" }, notify, data, onChanges, onFocus);
    if (!observer) {
        observeByProgram(document, notify, data);
        return;
    }
    // Held by our wrapper of the document, which the caller keeps. The
    // search (describe()) and the check of reported controls (described())
    // read the observer and its handler as the program's; the roots noted
    // meanwhile (noteRoots()) are watched with the same handler.
    jsc_value_object_set_property(document, "__pwmQuietWatch", observer.get());
    jsc_value_object_set_property(document, "__pwmQuietFocus", onFocus.get());
    jsc_value_object_set_property(document, "__pwmMutations", observer.get());
    jsc_value_object_set_property(document, "__pwmOnMutations", onChanges.get());
    clearException(context.get());
}

void observeDocumentLightly(
    JSCValue* document, void (*notify)(JSCValue* document, gpointer data), gpointer data)
{
    if (!document || !jsc_value_is_object(document))
        return;
    GRefPtr<JSCContext> context = contextOf(document);
    GRefPtr<JSCValue> installed
        = adoptGRef(jsc_value_object_get_property(document, "__pwmLight")); // transfer full
    GRefPtr<JSCValue> view
        = adoptGRef(jsc_value_object_get_property(document, "defaultView")); // transfer full
    GRefPtr<JSCValue> constructor = view && jsc_value_is_object(view.get())
        ? adoptGRef(jsc_value_object_get_property(view.get(), "MutationObserver"))
        : nullptr; // transfer full
    if (clearException(context.get()) || (installed && jsc_value_is_object(installed.get()))
        || !constructor || !jsc_value_is_constructor(constructor.get()))
        return;
    // The attributes the candidate query reads: a change of one only ends
    // what hasCandidateControl() knows of the document.
    GRefPtr<JSCValue> onMutations, onFocus;
    GRefPtr<JSCValue> observer = watchThroughEngine(document, constructor.get(),
        G_CALLBACK(onLightMutations), G_CALLBACK(onLightFocus),
        { "type", "name", "id", "autocomplete" }, notify, data, onMutations, onFocus);
    if (!observer)
        return;
    GRefPtr<JSCValue> yes = adoptGRef(jsc_value_new_boolean(context.get(), TRUE));
    // Held by our wrapper of the document, which the caller keeps.
    jsc_value_object_set_property(document, "__pwmLight", observer.get());
    jsc_value_object_set_property(document, "__pwmLightFocus", onFocus.get());
    // It showed none as the caller asked, just now; the observer hears of
    // every change since.
    jsc_value_object_set_property(document, kNoCandidateKey, yes.get());
    clearException(context.get());
}

void stopLightObserver(JSCValue* document)
{
    if (!document || !jsc_value_is_object(document))
        return;
    GRefPtr<JSCContext> context = contextOf(document);
    GRefPtr<JSCValue> observer
        = adoptGRef(jsc_value_object_get_property(document, "__pwmLight")); // transfer full
    if (!clearException(context.get()) && observer && jsc_value_is_object(observer.get())) {
        endWatch(document, "__pwmLight", "__pwmLightFocus");
        forgetNoCandidate(document);
    }
    clearException(context.get());
}

namespace {

// The acts that wake a document's waits.
constexpr const char* kFirstActs[]
    = { "focusin", "keydown", "pointerdown", "mousedown", "touchstart", "input" };

struct FirstActWait {
    std::string name;
    void (*notify)(JSCValue* document, gpointer data);
    gpointer data;
};

void freeFirstActWait(gpointer data)
{
    delete static_cast<FirstActWait*>(data);
}

// Sets or takes away `listener` for every first act on the window.
void listenForFirstActs(JSCValue* view, JSCValue* listener, const char* method)
{
    for (const char* kind : kFirstActs) {
        GRefPtr<JSCValue> ignored = adoptGRef(jsc_value_object_invoke_method(view, method,
            G_TYPE_STRING, kind, JSC_TYPE_VALUE, listener, G_TYPE_BOOLEAN, TRUE, G_TYPE_NONE));
    }
}

// Whether one of our own writes is under way: the engine tells of it as
// of typing, but it is no act of the person's.
bool s_writing = false;

void onFirstAct(JSCValue* event, gpointer data)
{
    auto* wait = static_cast<FirstActWait*>(data);
    if (s_writing || !event || !jsc_value_is_object(event))
        return;
    GRefPtr<JSCContext> context = contextOf(event);
    // The window the listener is on, and its document: the listener keeps
    // no reference to either.
    GRefPtr<JSCValue> view
        = adoptGRef(jsc_value_object_get_property(event, "currentTarget")); // transfer full
    GRefPtr<JSCValue> document = view && jsc_value_is_object(view.get())
        ? adoptGRef(jsc_value_object_get_property(view.get(), "document"))
        : nullptr; // transfer full
    GRefPtr<JSCValue> listener = document && jsc_value_is_object(document.get())
        ? adoptGRef(jsc_value_object_get_property(document.get(), wait->name.c_str()))
        : nullptr; // transfer full
    if (clearException(context.get()) || !listener || !jsc_value_is_function(listener.get()))
        return;
    // The function, and with it `wait`, lives on while it runs.
    listenForFirstActs(view.get(), listener.get(), "removeEventListener");
    GRefPtr<JSCValue> done = adoptGRef(jsc_value_new_boolean(context.get(), TRUE));
    jsc_value_object_set_property(document.get(), wait->name.c_str(), done.get());
    clearException(context.get());
    wait->notify(document.get(), wait->data);
}

} // namespace

void wakeOnFirstAct(JSCValue* document, const char* name,
    void (*notify)(JSCValue* document, gpointer data), gpointer data)
{
    if (!document || !jsc_value_is_object(document) || !name)
        return;
    GRefPtr<JSCContext> context = contextOf(document);
    GRefPtr<JSCValue> armed
        = adoptGRef(jsc_value_object_get_property(document, name)); // transfer full
    GRefPtr<JSCValue> view
        = adoptGRef(jsc_value_object_get_property(document, "defaultView")); // transfer full
    if (clearException(context.get()) || !armed || !jsc_value_is_undefined(armed.get()) || !view
        || !jsc_value_is_object(view.get()))
        return;
    // A function of our world that holds only its own copy of the wait,
    // freed with it; kept on our wrapper of the document until it has run.
    GRefPtr<JSCValue> listener = adoptGRef(jsc_value_new_function(context.get(), nullptr,
        G_CALLBACK(onFirstAct), new FirstActWait { name, notify, data }, freeFirstActWait,
        G_TYPE_NONE, 1, JSC_TYPE_VALUE)); // transfer full
    jsc_value_object_set_property(document, name, listener.get());
    listenForFirstActs(view.get(), listener.get(), "addEventListener");
    clearException(context.get());
}

namespace {

// Whether `selector` finds an element of the document, or its window has
// frames (the window's number of frames also counts those the query can't
// see, in shadow roots); true when it can't be told. `input`, when given,
// is set to whether the element found is an input.
bool findsOrHasFrames(JSCValue* document, const char* selector, bool* input = nullptr)
{
    GRefPtr<JSCContext> context = contextOf(document);
    GRefPtr<JSCValue> hit = adoptGRef(jsc_value_object_invoke_method(
        document, "querySelector", G_TYPE_STRING, selector, G_TYPE_NONE)); // transfer full
    if (input) {
        // An exception of the query is told below, as "can't be told".
        GRefPtr<JSCValue> name
            = hit && jsc_value_is_object(hit.get()) && !jsc_context_get_exception(context.get())
            ? adoptGRef(jsc_value_object_get_property(hit.get(), "localName"))
            : nullptr; // transfer full
        *input = text(name.get()) == "input";
    }
    GRefPtr<JSCValue> view
        = adoptGRef(jsc_value_object_get_property(document, "defaultView")); // transfer full
    GRefPtr<JSCValue> frames = view && jsc_value_is_object(view.get())
        ? adoptGRef(jsc_value_object_get_property(view.get(), "length"))
        : nullptr; // transfer full: the window's number of frames
    if (clearException(context.get()))
        return true;
    return (hit && jsc_value_is_object(hit.get()))
        || (frames && jsc_value_is_number(frames.get()) && jsc_value_to_int32(frames.get()) > 0);
}

} // namespace

bool hasFrames(JSCValue* document)
{
    return document && jsc_value_is_object(document)
        && findsOrHasFrames(document, "iframe, frame");
}

bool mayShowCandidateOrFrame(JSCValue* document, bool* candidate)
{
    if (candidate)
        *candidate = false;
    if (!document || !jsc_value_is_object(document))
        return false;
    // One query for both, so that a large document without either is
    // walked once. The only inputs it finds are candidate controls.
    static const std::string selector
        = candidateSelector(FormDetection::Extended) + ", iframe, frame";
    if (findsOrHasFrames(document, selector.c_str(), candidate))
        return true;
    // Controls in shadow roots noted before are not found by the query.
    GRefPtr<JSCContext> context = contextOf(document);
    GRefPtr<JSCValue> roots
        = adoptGRef(jsc_value_object_get_property(document, "__pwmRoots")); // transfer full
    return clearException(context.get()) || (roots && jsc_value_is_array(roots.get()));
}

namespace {

std::vector<GRefPtr<JSCValue>> frameDocuments(JSCContext* context, JSCValue* list)
{
    std::vector<GRefPtr<JSCValue>> documents;
    if (!list || !jsc_value_is_array(list))
        return documents;
    for (guint i = 0;; ++i) {
        GRefPtr<JSCValue> item
            = adoptGRef(jsc_value_object_get_property_at_index(list, i)); // transfer full
        clearException(context);
        if (!item || !jsc_value_is_object(item.get()))
            break;
        documents.push_back(std::move(item));
    }
    return documents;
}

} // namespace

std::vector<GRefPtr<JSCValue>> loadedFrameDocuments(JSCValue* document)
{
    GRefPtr<JSCContext> context = contextOf(document);
    GRefPtr<JSCValue> list
        = callObserver(context.get(), "loadedFrames", JSC_TYPE_VALUE, document, G_TYPE_NONE);
    return frameDocuments(context.get(), list.get());
}

std::vector<GRefPtr<JSCValue>> observeLoadedFrames(
    JSCValue* document, void (*notify)(JSCValue* document, gpointer data), gpointer data)
{
    GRefPtr<JSCContext> context = contextOf(document);
    // A window without frames has none loaded; the program is not made.
    if (!context || windowFrameCount(document) == 0)
        return {};
    GRefPtr<JSCValue> function = adoptGRef(jsc_value_new_function(context.get(), nullptr,
        G_CALLBACK(notify), data, nullptr, G_TYPE_NONE, 1, JSC_TYPE_VALUE)); // transfer full
    GRefPtr<JSCValue> list = callObserver(context.get(), "observeLoadedFrames", JSC_TYPE_VALUE,
        document, JSC_TYPE_VALUE, function.get(), G_TYPE_NONE);
    return frameDocuments(context.get(), list.get());
}

namespace {

// Whether every one of the elements (an array of our world) is in the
// document itself, none in a shadow root; false too when it can't be told.
// A small program of its own (in-document.js): on a page of thousands of
// forms the document observer's program costs more to make than the loop.
bool allInDocument(JSCValue* document, JSCValue* list)
{
    GRefPtr<JSCContext> context = contextOf(document);
    GRefPtr<JSCValue> check = pageProgramObject(context.get(), "__pwmInDocument", "in-document.js");
    GRefPtr<JSCValue> all = check && jsc_value_is_function(check.get())
        ? adoptGRef(jsc_value_function_call(
              check.get(), JSC_TYPE_VALUE, document, JSC_TYPE_VALUE, list, G_TYPE_NONE))
        : nullptr; // transfer full
    if (clearException(context.get()) || !all || !jsc_value_is_boolean(all.get()))
        return false;
    return jsc_value_to_boolean(all.get());
}

// The same for a few elements, asked one by one: for a small batch the
// engine's functions cost more to set up than the calls.
bool fewInDocument(JSCValue* document, GPtrArray* elements)
{
    GRefPtr<JSCContext> context = contextOf(document);
    for (guint i = 0; i < elements->len; ++i) {
        auto* element = static_cast<JSCValue*>(g_ptr_array_index(elements, i));
        if (!element || !JSC_IS_VALUE(element) || !jsc_value_is_object(element))
            return false;
        GRefPtr<JSCValue> inside = adoptGRef(jsc_value_object_invoke_method(
            document, "contains", JSC_TYPE_VALUE, element, G_TYPE_NONE)); // transfer full
        if (clearException(context.get()) || !inside || !jsc_value_is_boolean(inside.get())
            || !jsc_value_to_boolean(inside.get()))
            return false;
    }
    return true;
}

} // namespace

bool noteShadowRoots(JSCValue* document, GPtrArray* elements)
{
    if (!document || !jsc_value_is_object(document) || !elements || !elements->len)
        return false;
    constexpr guint kFew = 32;
    if (elements->len <= kFew && fewInDocument(document, elements))
        return false;
    GRefPtr<JSCContext> context = contextOf(document);
    // The elements are borrowed from the signal; the array holds its own
    // references.
    GRefPtr<JSCValue> list
        = adoptGRef(jsc_value_new_array_from_garray(context.get(), elements)); // transfer full
    if (!list)
        return false;
    // Controls of the document itself have no root to note; the observer
    // program is not made for them.
    if (elements->len > kFew && allInDocument(document, list.get()))
        return false;
    GRefPtr<JSCValue> ignored = callObserver(context.get(), "noteRoots", JSC_TYPE_VALUE, document,
        JSC_TYPE_VALUE, list.get(), G_TYPE_NONE);
    return true;
}

bool allDescribed(JSCValue* document, GPtrArray* elements)
{
    if (!document || !jsc_value_is_object(document) || !elements || !elements->len)
        return false;
    GRefPtr<JSCContext> context = contextOf(document);
    // A context whose documents were never searched has no helpers.
    GRefPtr<JSCValue> helpers
        = adoptGRef(jsc_context_get_value(context.get(), "__pwmHelpers")); // transfer full
    if (!helpers || !jsc_value_is_object(helpers.get()))
        return false;
    GRefPtr<JSCValue> list
        = adoptGRef(jsc_value_new_array_from_garray(context.get(), elements)); // transfer full
    if (!list)
        return false;
    GRefPtr<JSCValue> known = callHelper(
        context.get(), "described", JSC_TYPE_VALUE, document, JSC_TYPE_VALUE, list.get(), G_TYPE_NONE);
    return known && jsc_value_is_boolean(known.get()) && jsc_value_to_boolean(known.get());
}

bool documentIsTop(JSCValue* document)
{
    GRefPtr<JSCContext> context = contextOf(document);
    GRefPtr<JSCValue> top
        = callObserver(context.get(), "isTop", JSC_TYPE_VALUE, document, G_TYPE_NONE);
    return top && jsc_value_is_boolean(top.get()) && jsc_value_to_boolean(top.get());
}

GRefPtr<JSCValue> frameElementOf(JSCValue* document)
{
    if (!document || !jsc_value_is_object(document))
        return nullptr;
    GRefPtr<JSCContext> context = contextOf(document);
    GRefPtr<JSCValue> view
        = adoptGRef(jsc_value_object_get_property(document, "defaultView")); // transfer full
    GRefPtr<JSCValue> element = view && jsc_value_is_object(view.get())
        ? adoptGRef(jsc_value_object_get_property(view.get(), "frameElement"))
        : nullptr; // transfer full; null when not readable from here
    if (clearException(context.get()) || !element || !jsc_value_is_object(element.get()))
        return nullptr;
    return element;
}

unsigned documentId(JSCValue* document)
{
    static unsigned next = 1;
    if (!document || !jsc_value_is_object(document))
        return 0;
    GRefPtr<JSCContext> context = contextOf(document);
    // Kept on our world's wrapper of the document, where the page can't
    // see or change it.
    GRefPtr<JSCValue> id
        = adoptGRef(jsc_value_object_get_property(document, "__pwmId")); // transfer full
    if (clearException(context.get()))
        return 0;
    if (id && jsc_value_is_number(id.get()))
        return static_cast<unsigned>(jsc_value_to_double(id.get()));
    GRefPtr<JSCValue> value = adoptGRef(jsc_value_new_number(context.get(), next)); // full
    jsc_value_object_set_property(document, "__pwmId", value.get());
    if (clearException(context.get()))
        return 0;
    return next++;
}

std::string documentAddress(JSCValue* document)
{
    GRefPtr<JSCContext> context = contextOf(document);
    return text(callObserver(context.get(), "address", JSC_TYPE_VALUE, document, G_TYPE_NONE).get());
}

bool documentIsCurrent(JSCValue* document)
{
    if (!document || !jsc_value_is_object(document))
        return false;
    GRefPtr<JSCContext> context = contextOf(document);
    // A document that no longer shows in its frame has no window.
    GRefPtr<JSCValue> view
        = adoptGRef(jsc_value_object_get_property(document, "defaultView")); // transfer full
    if (clearException(context.get()) || !view)
        return false;
    return jsc_value_is_object(view.get());
}

void markSeen(const DocumentControls& found, const std::vector<int>& positions)
{
    if (!found.elements || positions.empty())
        return;
    std::string list;
    for (int position : positions)
        list += (list.empty() ? "" : " ") + std::to_string(position);
    GRefPtr<JSCContext> context = contextOf(found.elements.get());
    callHelper(context.get(), "seenAt", JSC_TYPE_VALUE, found.elements.get(), G_TYPE_STRING,
        list.c_str(), G_TYPE_NONE);
}

bool isRendered(JSCValue* element)
{
    GRefPtr<JSCContext> context = contextOf(element);
    GRefPtr<JSCValue> shown
        = callHelper(context.get(), "rendered", JSC_TYPE_VALUE, element, G_TYPE_NONE);
    return shown && jsc_value_is_boolean(shown.get()) && jsc_value_to_boolean(shown.get());
}

bool watchUntilWritable(
    JSCValue* element, void (*notify)(JSCValue* document, gpointer data), gpointer data)
{
    GRefPtr<JSCContext> context = contextOf(element);
    if (!context)
        return false;
    // A function of our world that calls back with the document; it keeps
    // no reference to anything of ours.
    GRefPtr<JSCValue> function = adoptGRef(jsc_value_new_function(context.get(), nullptr,
        G_CALLBACK(notify), data, nullptr, G_TYPE_NONE, 1, JSC_TYPE_VALUE)); // transfer full
    GRefPtr<JSCValue> waiting = callHelper(context.get(), "whenWritable", JSC_TYPE_VALUE, element,
        JSC_TYPE_VALUE, function.get(), G_TYPE_NONE);
    return waiting && jsc_value_is_boolean(waiting.get()) && jsc_value_to_boolean(waiting.get());
}

FormVisibility formVisibility(JSCValue* key, JSCValue* other)
{
    GRefPtr<JSCContext> context = contextOf(key);
    if (!context)
        return FormVisibility::NotRendered;
    GRefPtr<JSCValue> none = adoptGRef(jsc_value_new_null(context.get())); // transfer full
    GRefPtr<JSCValue> shown = callHelper(context.get(), "formVisibility", JSC_TYPE_VALUE, key,
        JSC_TYPE_VALUE, other ? other : none.get(), G_TYPE_NONE);
    const int verdict = shown && jsc_value_is_number(shown.get()) ? numberResult(shown.get()) : 0;
    return verdict == 2 ? FormVisibility::Visible
        : verdict == 1  ? FormVisibility::Hidden
                        : FormVisibility::NotRendered;
}

void armFocusFill(const std::vector<JSCValue*>& elements, unsigned id,
    void (*notify)(guint id, gpointer data), gpointer data)
{
    if (elements.empty() || !elements[0])
        return;
    GRefPtr<JSCContext> context = contextOf(elements[0]);
    // The focus counts only in the task of a press, which the watch of
    // the elements' documents tells.
    for (JSCValue* element : elements) {
        GRefPtr<JSCValue> document = element
            ? adoptGRef(jsc_value_object_get_property(element, "ownerDocument"))
            : nullptr; // transfer full
        clearException(context.get());
        if (document && jsc_value_is_object(document.get()))
            watchUserActs(document.get());
    }
    GRefPtr<JSCValue> list = elementArray(context.get(), elements);
    GRefPtr<JSCValue> function = adoptGRef(jsc_value_new_function(context.get(), nullptr,
        G_CALLBACK(notify), data, nullptr, G_TYPE_NONE, 1, G_TYPE_UINT)); // transfer full
    callHelper(context.get(), "armFocusFill", JSC_TYPE_VALUE, list.get(), G_TYPE_UINT, id,
        JSC_TYPE_VALUE, function.get(), G_TYPE_NONE);
}

namespace {

// The presses that tell the person's own acts from a script's.
constexpr const char* kPresses[] = { "pointerdown", "mousedown", "touchstart", "keydown" };

// The end of a press's task: the document's "acting" mark is taken away.
void onPressTaskDone(gpointer data)
{
    auto* document = static_cast<JSCValue*>(data);
    GRefPtr<JSCContext> context = contextOf(document);
    GRefPtr<JSCValue> no = adoptGRef(jsc_value_new_number(context.get(), 0));
    jsc_value_object_set_property(document, "__pwmActing", no.get());
    clearException(context.get());
}

// A press on a watched window: when trusted, the document of the window
// is marked as acting until the press's task ends, and an Enter is noted
// with its time (what the helpers read).
void onPress(JSCValue* event, gpointer)
{
    if (!event || !jsc_value_is_object(event))
        return;
    GRefPtr<JSCContext> context = contextOf(event);
    GRefPtr<JSCValue> trusted
        = adoptGRef(jsc_value_object_get_property(event, "isTrusted")); // transfer full
    if (!trusted || !jsc_value_is_boolean(trusted.get()) || !jsc_value_to_boolean(trusted.get())) {
        clearException(context.get());
        return;
    }
    // The window the listener is on, and its document: the listener keeps
    // no reference to either.
    GRefPtr<JSCValue> view
        = adoptGRef(jsc_value_object_get_property(event, "currentTarget")); // transfer full
    GRefPtr<JSCValue> document = view && jsc_value_is_object(view.get())
        ? adoptGRef(jsc_value_object_get_property(view.get(), "document"))
        : nullptr; // transfer full
    if (clearException(context.get()) || !document || !jsc_value_is_object(document.get()))
        return;
    GRefPtr<JSCValue> type = adoptGRef(jsc_value_object_get_property(event, "type")); // full
    if (text(type.get()) == "keydown") {
        GRefPtr<JSCValue> key = adoptGRef(jsc_value_object_get_property(event, "key")); // full
        if (text(key.get()) == "Enter") {
            // Milliseconds since the epoch, as the page's clock (Date.now()).
            GRefPtr<JSCValue> at = adoptGRef(jsc_value_new_number(
                context.get(), static_cast<double>(g_get_real_time() / 1000)));
            jsc_value_object_set_property(document.get(), "__pwmEnterAt", at.get());
        }
    }
    GRefPtr<JSCValue> acting
        = adoptGRef(jsc_value_object_get_property(document.get(), "__pwmActing")); // full
    if (acting && jsc_value_is_number(acting.get()) && jsc_value_to_int32(acting.get()) == 1) {
        clearException(context.get());
        return;
    }
    GRefPtr<JSCValue> yes = adoptGRef(jsc_value_new_number(context.get(), 1));
    jsc_value_object_set_property(document.get(), "__pwmActing", yes.get());
    // The function holds the document until it has run and is collected.
    GRefPtr<JSCValue> done = adoptGRef(jsc_value_new_function(context.get(), nullptr,
        G_CALLBACK(onPressTaskDone), g_object_ref(document.get()), g_object_unref, G_TYPE_NONE,
        0)); // transfer full
    GRefPtr<JSCValue> ignored = adoptGRef(jsc_value_object_invoke_method(view.get(), "setTimeout",
        JSC_TYPE_VALUE, done.get(), G_TYPE_INT, 0, G_TYPE_NONE)); // transfer full
    clearException(context.get());
}

} // namespace

void watchUserActs(JSCValue* document)
{
    if (!document || !jsc_value_is_object(document))
        return;
    GRefPtr<JSCContext> context = contextOf(document);
    // Once per document; set through the engine's calls alone, so that a
    // document that only needs this watch (every sub-frame's in the
    // "names" mode) gets no program of ours.
    GRefPtr<JSCValue> watched
        = adoptGRef(jsc_value_object_get_property(document, "__pwmActs")); // transfer full
    if (watched && jsc_value_is_number(watched.get()) && jsc_value_to_int32(watched.get()) == 1) {
        clearException(context.get());
        return;
    }
    GRefPtr<JSCValue> one = adoptGRef(jsc_value_new_number(context.get(), 1));
    jsc_value_object_set_property(document, "__pwmActs", one.get());
    GRefPtr<JSCValue> view
        = adoptGRef(jsc_value_object_get_property(document, "defaultView")); // transfer full
    if (clearException(context.get()) || !view || !jsc_value_is_object(view.get()))
        return;
    GRefPtr<JSCValue> listener = adoptGRef(jsc_value_new_function(context.get(), nullptr,
        G_CALLBACK(onPress), nullptr, nullptr, G_TYPE_NONE, 1, JSC_TYPE_VALUE)); // transfer full
    for (const char* kind : kPresses) {
        GRefPtr<JSCValue> ignored = adoptGRef(jsc_value_object_invoke_method(view.get(),
            "addEventListener", G_TYPE_STRING, kind, JSC_TYPE_VALUE, listener.get(),
            G_TYPE_BOOLEAN, TRUE, G_TYPE_NONE)); // transfer full
    }
    clearException(context.get());
}

bool submissionStartedByUser(JSCValue* element)
{
    if (!element)
        return true;
    GRefPtr<JSCContext> context = contextOf(element);
    GRefPtr<JSCValue> user
        = callHelper(context.get(), "startedByUser", JSC_TYPE_VALUE, element, G_TYPE_NONE);
    return !user || !jsc_value_is_boolean(user.get()) || jsc_value_to_boolean(user.get());
}

GRefPtr<JSCValue> submittedTextField(JSCValue* form, int index)
{
    if (!form || index < 0)
        return nullptr;
    GRefPtr<JSCContext> context = contextOf(form);
    GRefPtr<JSCValue> field = callHelper(
        context.get(), "textField", JSC_TYPE_VALUE, form, G_TYPE_UINT, guint(index), G_TYPE_NONE);
    return field && jsc_value_is_object(field.get()) ? field : nullptr;
}

void clearSeen(JSCValue* element)
{
    GRefPtr<JSCContext> context = contextOf(element);
    callHelper(context.get(), "unseen", JSC_TYPE_VALUE, element, G_TYPE_NONE);
}

void markSeen(JSCValue* element)
{
    GRefPtr<JSCContext> context = contextOf(element);
    callHelper(context.get(), "seen", JSC_TYPE_VALUE, element, G_TYPE_NONE);
}

bool stillFillable(JSCValue* element, JSCValue* document, const std::string& type)
{
    GRefPtr<JSCContext> context = contextOf(element);
    GRefPtr<JSCValue> ok = callHelper(context.get(), "fillable", JSC_TYPE_VALUE, element,
        JSC_TYPE_VALUE, document, G_TYPE_STRING, type.c_str(), G_TYPE_NONE);
    if (!ok || !jsc_value_is_boolean(ok.get()) || !jsc_value_to_boolean(ok.get()))
        return false;
    if (type == "textarea")
        return true;
    return !webkit_web_form_manager_input_element_is_user_edited(element);
}

void fillElement(JSCValue* element, const std::string& tag, const char* value)
{
    if (!element || !value)
        return;
    s_writing = true;
    struct Written {
        ~Written() { s_writing = false; }
    } written;
    if (tag == "textarea") {
        GRefPtr<JSCContext> context = contextOf(element);
        callHelper(context.get(), "fillTextarea", JSC_TYPE_VALUE, element, G_TYPE_STRING, value,
            G_TYPE_NONE);
        return;
    }
    webkit_web_form_manager_input_element_auto_fill(element, value);
    // The page's own listeners run inside that call; what they throw is theirs.
    clearException(contextOf(element).get());
}

} // namespace riscos::Vesk::extensions::pwmanager
