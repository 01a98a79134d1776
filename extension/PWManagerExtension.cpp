// SPDX-License-Identifier: LGPL-2.1-or-later
#include "extension/PWManagerExtension.h"

#include "extension/page/AccountPicker.h"
#include "extension/page/ErrorPages.h"
#include "extension/rules/FieldNames.h"
#include "extension/page/FormParser.h"
#include "extension/page/FormScripts.h"
#include "extension/page/HandlerTiming.h"
#include "extension/rules/LoginDetection.h"
#include "extension/rules/Options.h"
#include "extension/page/PageData.h"
#include "extension/page/PageForms.h"
#include "extension/page/PageSeam.h"
#include "extension/page/RetrieveMessage.h"
#include "extension/page/SignInCapture.h"
#include "shared/GRefPtr.h"
#include "shared/Password.h"
#include "shared/Protocol.h"
#include "shared/SecureString.h"
#include "shared/SiteKey.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace riscos::Vesk::extensions {

WebExtension::~WebExtension() = default;

namespace pwmanager {

namespace {

// The controls of one login form to fill, held by their elements (not
// their positions) with what they were when found.
struct HeldForm {
    GRefPtr<JSCValue> document;
    GRefPtr<JSCValue> username; // null: no user-name control
    GRefPtr<JSCValue> password; // null: no password control
    std::string usernameTag, usernameType, passwordTag, passwordType;
    // A form is written only while it shows: its password input (for a
    // user-name step, its one input) is rendered with a size. "extended"
    // watches a form that does not show yet, and fills it once it does.
    bool watchUntilShown = false;
};

// What one document of a page has asked for, in the "extended" mode: one
// retrieve per document and site key, and its answer, kept for the forms
// that the page adds later. The password is wiped when the document goes.
struct DocumentFill {
    GRefPtr<JSCValue> document;
    std::string siteKey;
    bool mainFrame = true;
    bool replied = false; // the one retrieve has had its reply (usable or not)
    bool answered = false; // ... and it held a credential
    std::string username;
    SecureString password { "" };
    std::vector<HeldForm> waiting; // found before the answer came
};

// A sub-frame of a page, held without keeping it alive.
class KnownFrame {
public:
    KnownFrame(WebKitFrame* frame, guint64 id)
        : m_id(id)
    {
        g_weak_ref_init(&m_frame, frame);
    }
    ~KnownFrame() { g_weak_ref_clear(&m_frame); }
    KnownFrame(const KnownFrame&) = delete;
    KnownFrame& operator=(const KnownFrame&) = delete;

    guint64 id() const { return m_id; }
    // Null once the frame has gone.
    GRefPtr<WebKitFrame> frame()
    {
        return adoptGRef(static_cast<WebKitFrame*>(g_weak_ref_get(&m_frame))); // transfer full
    }

private:
    guint64 m_id;
    GWeakRef m_frame;
};

// Every document of a page that is waiting for, or holding, an answer;
// kept on the page and freed with it.
struct PageFills {
    std::map<unsigned, DocumentFill> documents;
    // Documents with observers of ours (for controls that show later or
    // are added), by number. Holding our world's wrapper of a document
    // keeps the observers, which hang on it, from being collected.
    std::map<unsigned, GRefPtr<JSCValue>> watched;
    // "names": forms whose answer came before they were rendered (a style
    // sheet that loads after the document, say), with that answer, filled
    // once they are.
    struct NamesFill {
        HeldForm form;
        std::string username;
        SecureString password { "" };
    };
    std::vector<NamesFill> namesWaiting;
    // "names": answers come one per form; those that come together are
    // filled together, once they are all in (see fillRepliedNamesForms).
    std::vector<NamesFill> namesReplied;
    bool namesFillQueued = false;
    // "names": the requests for forms whose replies have not come yet.
    unsigned namesOut = 0;
    // Forms that a person can't plainly see, by a number the focus
    // listener calls back with. No credential waits for them: their answer
    // is dropped, and asked for again once the person focuses one of their
    // controls while they can be seen.
    struct FocusFill {
        HeldForm target;
        std::string siteKey;
        bool mainFrame = true;
        bool asking = false; // a retrieve for it is out
    };
    std::map<unsigned, FocusFill> focusFills;
    unsigned nextFocusFill = 0;
    // "extended": the page's sub-frames, each noted as our world's window
    // object is made for it. The engine tells of no sub-frame's forms at
    // the frame's load (only of those the page adds to it later), and
    // gives no way from a document to its frame; the sign-in capture is
    // set up in a frame, so a frame's document that shows a candidate
    // control is matched to its frame among these.
    std::vector<std::unique_ptr<KnownFrame>> frames;
    // The documents of sub-frames whose frames were found, by number.
    std::set<unsigned> framesFound;
};

constexpr char kPageFillsKey[] = "pwmanager-fills";

PageFills& pageFills(WebKitWebPage* page)
{
    return pageData<PageFills>(page, kPageFillsKey);
}

// What one "password.manager.retrieve" was sent for. It travels as the user
// data of its reply callback, which runs exactly once for every send
// (with an error when the send fails or the page goes away) and frees it.
// The page needs no place here: the callback's source object is the page
// that sent the request, kept alive by the send until the callback has run.
struct RetrieveRequest {
    // The document the form was found in, held in our script world.
    GRefPtr<JSCValue> document;
    std::string siteKey;
    bool mainFrame = true;
    // "names": the one form this request is for. "extended": empty; the
    // answer goes to the document's DocumentFill.
    std::vector<HeldForm> targets;
    unsigned documentId = 0;
    // Asked when the person focused a form that was hidden (PageFills'
    // focusFills); its answer goes to that form alone.
    unsigned focusFill = 0;
};

// Whether the request went out; its reply callback runs only then.
bool sendRetrieve(WebKitWebPage* page, std::unique_ptr<RetrieveRequest> request)
{
    // Nothing is asked for from an error page (ErrorPages.h).
    if (!sendRetrieveMessage(page, request->siteKey, onRetrieveReply, request.get()))
        return false;
    request.release(); // the reply callback's now
    return true;
}

// The page's site key now, or "" when it has no address.
std::string pageKey(WebKitWebPage* page)
{
    const char* address = webkit_web_page_get_uri(page); // transfer none
    return address ? site_key(address) : std::string();
}

HeldForm makeTarget(const DocumentControls& found, const pwmanager::FillTarget& at)
{
    HeldForm target;
    target.document = found.document;
    if (at.username >= 0) {
        target.username = controlElement(found, at.username);
        target.usernameTag = found.controls[at.username].tag;
        target.usernameType = found.controls[at.username].type;
    }
    if (at.password >= 0) {
        target.password = controlElement(found, at.password);
        target.passwordTag = found.controls[at.password].tag;
        target.passwordType = found.controls[at.password].type;
    }
    return target;
}

void watch(WebKitWebPage* page, const GRefPtr<JSCValue>& document,
    const std::vector<GRefPtr<JSCValue>>& elements);

void onMaybeVisible(JSCValue* document, gpointer data);
void keepAlive(WebKitWebPage* page, const GRefPtr<JSCValue>& document);
void keepWatched(WebKitWebPage* page, const GRefPtr<JSCValue>& document);

// "extended": a password input that the page keeps read-only until the
// user focuses it is filled once the page has made it writable; until then
// it is left to be found again.
bool waitUntilWritable(WebKitWebPage* page, const HeldForm& target)
{
    if (!target.password
        || !watchUntilWritable(target.password.get(), onMaybeVisible,
            GSIZE_TO_POINTER(static_cast<gsize>(webkit_web_page_get_id(page)))))
        return false;
    clearSeen(target.password.get());
    keepWatched(page, target.document);
    return true;
}

WebKitFrame* mainFrame(WebKitWebPage* page);

// Whether the document is the one the page's main frame shows, told with
// no program of ours. The context a value was taken in does not tell on
// its own: a same-origin frame's document reached from the main frame's
// context is a value of that context too, and has a frame element there.
bool isMainDocument(WebKitWebPage* page, JSCValue* document)
{
    if (!document || !jsc_value_is_object(document) || frameElementOf(document))
        return false;
    GRefPtr<JSCContext> main = frameContext(mainFrame(page));
    return main && main.get() == jsc_value_get_context(document); // transfer none
}

WebProcessExtension*& theExtension()
{
    static WebProcessExtension* extension = nullptr; // borrowed: lives as long as the process
    return extension;
}

// Writes the credential into the target's controls that may still be written.
void writeTarget(const HeldForm& target, const char* username, const char* password)
{
    if (target.username && username
        && stillFillable(target.username.get(), target.document.get(), target.usernameType))
        fillElement(target.username.get(), target.usernameTag, username);
    if (target.password && password
        && stillFillable(target.password.get(), target.document.get(), target.passwordType))
        fillElement(target.password.get(), target.passwordTag, password);
}

// What the target's controls show, its password input (or its one input)
// first. In a frame, the form shows only as plainly as every frame element
// that shows it, up to the page (or to a frame of another origin, whose
// document can't be read): a frame a person can't see hides its login.
FormVisibility targetVisibility(const HeldForm& target)
{
    JSCValue* key = target.password ? target.password.get() : target.username.get();
    if (!key)
        return FormVisibility::NotRendered;
    const FormVisibility shown
        = formVisibility(key, target.password ? target.username.get() : nullptr);
    if (shown != FormVisibility::Visible)
        return shown;
    // The engine allows frames only a few dozen deep.
    constexpr int kMaxFrameDepth = 64;
    GRefPtr<JSCValue> document = target.document;
    for (int depth = 0; document && depth < kMaxFrameDepth; ++depth) {
        GRefPtr<JSCValue> frame = frameElementOf(document.get());
        if (!frame)
            return FormVisibility::Visible;
        if (formVisibility(frame.get(), nullptr) != FormVisibility::Visible)
            return FormVisibility::Hidden;
        document = adoptGRef(jsc_value_object_get_property(frame.get(), "ownerDocument")); // full
        if (!document || !jsc_value_is_object(document.get()))
            return FormVisibility::Hidden;
    }
    return FormVisibility::Hidden;
}

// Whether every control of the target can plainly be seen.
bool targetPlainlyVisible(const HeldForm& target)
{
    return targetVisibility(target) == FormVisibility::Visible;
}

void onTrustedFocus(guint id, gpointer data)
{
    WebProcessExtension* extension = theExtension();
    WebKitWebPage* page
        = extension ? pageWithId(extension, GPOINTER_TO_SIZE(data)) : nullptr; // transfer none
    if (!page)
        return;
    PageFills& fills = pageFills(page);
    auto it = fills.focusFills.find(id);
    if (it == fills.focusFills.end())
        return;
    PageFills::FocusFill& fill = it->second;
    if (!documentIsCurrent(fill.target.document.get())) {
        fills.focusFills.erase(it);
        return;
    }
    // Still hidden, or covered: it waits for the next focus. A request
    // that is out already will do.
    if (fill.asking || !targetPlainlyVisible(fill.target))
        return;
    fill.asking = true;
    auto request = std::make_unique<RetrieveRequest>();
    request->document = fill.target.document;
    request->siteKey = fill.siteKey;
    request->mainFrame = fill.mainFrame;
    request->focusFill = id;
    sendRetrieve(page, std::move(request));
}

// A form that a person can't plainly see gets nothing now: it is asked for
// again, and filled, when the person focuses one of its controls and can
// see it then.
void fillOnTrustedFocus(WebKitWebPage* page, const HeldForm& target)
{
    const std::string key = pageKey(page);
    if (key.empty() || !target.document)
        return;
    PageFills& fills = pageFills(page);
    const unsigned id = ++fills.nextFocusFill;
    fills.focusFills[id]
        = PageFills::FocusFill { target, key, isMainDocument(page, target.document.get()), false };
    armFocusFill({ target.username.get(), target.password.get() }, id, onTrustedFocus,
        GSIZE_TO_POINTER(static_cast<gsize>(webkit_web_page_get_id(page))));
}

// The answer to the request a focus sent: written if the form can still
// be seen, else dropped, the form waiting for the next focus.
void fillFocused(WebKitWebPage* page, unsigned id, const char* username, const char* password)
{
    PageFills& fills = pageFills(page);
    auto it = fills.focusFills.find(id);
    if (it == fills.focusFills.end())
        return;
    it->second.asking = false;
    if (!password || !targetPlainlyVisible(it->second.target))
        return;
    const HeldForm target = it->second.target;
    fills.focusFills.erase(it);
    writeTarget(target, username, password);
}

// What a target's controls show, read before anything is written: a write
// makes the engine lay the page out again for the next read, which on a
// page of many controls costs milliseconds for each form.
using FillVerdict = FormVisibility;

FillVerdict fillVerdict(const HeldForm& target)
{
    return targetVisibility(target);
}

// Writes into the very elements that were found, each only when it is
// still in its document, of the same type, writable and not edited by the
// user, and only while a person can plainly see the form: an invisible
// form must not get the credential to post or read wherever it likes.
void applyFill(WebKitWebPage* page, const HeldForm& target, FillVerdict verdict,
    const char* username, const char* password)
{
    if (verdict == FillVerdict::NotRendered) {
        if (!target.watchUntilShown)
            return;
        // Found again, and filled, once it shows.
        for (const GRefPtr<JSCValue>& element : { target.username, target.password }) {
            if (element)
                clearSeen(element.get());
        }
        watch(page, target.document, { target.username, target.password });
        return;
    }
    if (verdict == FillVerdict::Hidden) {
        fillOnTrustedFocus(page, target);
        return;
    }
    // A password the page keeps read-only until the form is focused gets
    // its text once the page has made it writable.
    if (target.watchUntilShown && waitUntilWritable(page, target)) {
        writeTarget(target, username, nullptr);
        return;
    }
    writeTarget(target, username, password);
}

void fillTarget(
    WebKitWebPage* page, const HeldForm& target, const char* username, const char* password)
{
    applyFill(page, target, fillVerdict(target), username, password);
}

// Several targets with one answer: every verdict first, then the writes.
void fillTargets(WebKitWebPage* page, const std::vector<HeldForm>& targets,
    const char* username, const char* password)
{
    std::vector<FillVerdict> verdicts;
    verdicts.reserve(targets.size());
    for (const HeldForm& target : targets)
        verdicts.push_back(fillVerdict(target));
    for (std::size_t i = 0; i < targets.size(); ++i)
        applyFill(page, targets[i], verdicts[i], username, password);
}

// Whether a request's document still shows, under the key it asked for.
bool requestStillApplies(
    WebKitWebPage* page, const GRefPtr<JSCValue>& document, const std::string& key, bool mainFrame)
{
    if (!document || !documentIsCurrent(document.get()))
        return false;
    const std::string now = pageKey(page);
    if (now != key)
        return false;
    return mainFrame || site_key(documentAddress(document.get()).c_str()) == key;
}

bool findAndFill(
    WebKitWebPage* page, JSCValue* document, bool mainFrame, bool candidateShown = false);
void keepWatched(WebKitWebPage* page, const GRefPtr<JSCValue>& document);
void fillWaitingNamesForms(WebKitWebPage* page);

// A watched control may have become visible, the page added controls, or
// a frame loaded: the document is searched again.
void onMaybeVisible(JSCValue* document, gpointer data)
{
    HandlerTimer timer(HandlerKind::Watcher);
    const guint64 pageId = GPOINTER_TO_SIZE(data);
    WebProcessExtension* extension = theExtension();
    if (!extension || !document)
        return;
    WebKitWebPage* page = pageWithId(extension, pageId); // transfer none
    if (!page)
        return;
    if (currentOptions().formDetection == FormDetection::Names) {
        fillWaitingNamesForms(page);
        return;
    }
    // A frame's document that has just loaded has observers of its own now.
    keepAlive(page, GRefPtr<JSCValue>(document));
    findAndFill(page, document, isMainDocument(page, document));
}

// Keeps the document's wrapper, on which our observers hang, from being
// collected.
void keepAlive(WebKitWebPage* page, const GRefPtr<JSCValue>& document)
{
    if (!document)
        return;
    if (const unsigned id = documentId(document.get()))
        pageFills(page).watched.emplace(id, document);
}

// The person's first act in a watched document: the account list's
// watchers are set before the document hears of it.
void onFirstActForAccounts(JSCValue* document, gpointer data)
{
    HandlerTimer timer(HandlerKind::Watcher);
    WebProcessExtension* extension = theExtension();
    WebKitWebPage* page = extension && document
        ? pageWithId(extension, GPOINTER_TO_SIZE(data))
        : nullptr; // transfer none
    if (page)
        watchForAccountRequests(page, document);
}

void keepWatched(WebKitWebPage* page, const GRefPtr<JSCValue>& document)
{
    if (!document)
        return;
    keepAlive(page, document);
    // Asked for only by the person's own acts, which come after the load.
    wakeOnFirstAct(document.get(), "__pwmAccountsWait", onFirstActForAccounts,
        GSIZE_TO_POINTER(static_cast<gsize>(webkit_web_page_get_id(page))));
}

void observe(WebKitWebPage* page, JSCValue* document)
{
    if (!document)
        return;
    stopLightObserver(document);
    observeDocument(document, onMaybeVisible,
        GSIZE_TO_POINTER(static_cast<gsize>(webkit_web_page_get_id(page))));
    keepAlive(page, GRefPtr<JSCValue>(document));
}

void onLightChange(JSCValue* document, gpointer data);

// The main frame's document that has no frames and shows no candidate
// control is watched without any program of ours until it shows either.
void observeLightly(WebKitWebPage* page, JSCValue* document)
{
    observeDocumentLightly(document, onLightChange,
        GSIZE_TO_POINTER(static_cast<gsize>(webkit_web_page_get_id(page))));
    keepAlive(page, GRefPtr<JSCValue>(document));
}

// The same for the main frame's document once searched (`candidate`:
// whether it showed a candidate control); one that does, or has frames, is
// watched by the document observer.
void observeMainDocument(WebKitWebPage* page, JSCValue* document, bool candidate)
{
    if (!candidate && !hasFrames(document)) {
        observeLightly(page, document);
        return;
    }
    observe(page, document);
    for (const GRefPtr<JSCValue>& frame : observeLoadedFrames(document, onMaybeVisible,
             GSIZE_TO_POINTER(static_cast<gsize>(webkit_web_page_get_id(page))))) {
        keepAlive(page, frame);
        findAndFill(page, frame.get(), false);
    }
}

// The page added nodes to a lightly watched main-frame document, or the
// person focused an input in a shadow root of it: once it has frames or
// a candidate control, the document observer takes over.
void onLightChange(JSCValue* document, gpointer data)
{
    HandlerTimer timer(HandlerKind::Watcher);
    WebProcessExtension* extension = theExtension();
    WebKitWebPage* page
        = extension ? pageWithId(extension, GPOINTER_TO_SIZE(data)) : nullptr; // transfer none
    if (!page || !document || !documentIsCurrent(document)
        || currentOptions().formDetection != FormDetection::Extended)
        return;
    if (!hasFrames(document) && !hasCandidateControl(document, FormDetection::Extended))
        return;
    observeMainDocument(page, document, true);
    findAndFill(page, document, true);
}

// The frame of the page that shows `document`, a sub-frame's, or null.
GRefPtr<WebKitFrame> frameShowing(WebKitWebPage* page, JSCValue* document)
{
    const unsigned id = documentId(document);
    if (!id)
        return nullptr;
    for (const std::unique_ptr<KnownFrame>& known : pageFills(page).frames) {
        GRefPtr<WebKitFrame> frame = known->frame();
        GRefPtr<JSCContext> context = frame ? frameContext(frame.get()) : nullptr;
        GRefPtr<JSCValue> shown = contextDocument(context.get());
        if (shown && documentId(shown.get()) == id)
            return frame;
    }
    return nullptr;
}

// The focus that asks for the account list and the sign-ins (the person's
// acts that tell them from a script's, and those that are no form
// submission): watched from the first time the document shows a candidate
// control.
void watchDocument(WebKitWebPage* page, JSCValue* document, bool mainFrame)
{
    if (!document)
        return;
    observe(page, document);
    keepWatched(page, GRefPtr<JSCValue>(document));
    if (mainFrame) {
        watchSignInsInMainFrame(page);
        return;
    }
    const unsigned id = documentId(document);
    std::set<unsigned>& found = pageFills(page).framesFound;
    if (!id || found.count(id))
        return;
    if (GRefPtr<WebKitFrame> frame = frameShowing(page, document)) {
        found.insert(id);
        watchSignInsInFrame(page, frame.get());
    }
}

void watch(WebKitWebPage* page, const GRefPtr<JSCValue>& document,
    const std::vector<GRefPtr<JSCValue>>& elements)
{
    keepWatched(page, document);
    std::vector<JSCValue*> borrowed;
    for (const GRefPtr<JSCValue>& element : elements) {
        if (element)
            borrowed.push_back(element.get());
    }
    watchUntilVisible(borrowed, onMaybeVisible,
        GSIZE_TO_POINTER(static_cast<gsize>(webkit_web_page_get_id(page))));
}

// "names": a form answered before it is rendered waits, with its answer,
// until it is; its controls are watched meanwhile.
void fillOrWaitNamesForm(WebKitWebPage* page, PageFills::NamesFill answered, FillVerdict verdict)
{
    const HeldForm& target = answered.form;
    JSCValue* key = target.password ? target.password.get() : target.username.get();
    if (!key || verdict != FillVerdict::NotRendered) {
        applyFill(page, target, verdict, answered.username.c_str(), answered.password.data());
        return;
    }
    const std::vector<GRefPtr<JSCValue>> controls { target.username, target.password };
    GRefPtr<JSCValue> document = target.document;
    pageFills(page).namesWaiting.push_back(std::move(answered));
    watch(page, document, controls);
}

// "names": the forms whose answers have come, each checked before any is
// written, of documents that still show.
gboolean fillRepliedNamesForms(gpointer data)
{
    HandlerTimer timer(HandlerKind::RetrieveReply);
    WebProcessExtension* extension = theExtension();
    WebKitWebPage* page
        = extension ? pageWithId(extension, GPOINTER_TO_SIZE(data)) : nullptr; // transfer none
    if (!page)
        return G_SOURCE_REMOVE;
    PageFills& fills = pageFills(page);
    fills.namesFillQueued = false;
    std::vector<PageFills::NamesFill> replied = std::move(fills.namesReplied);
    fills.namesReplied.clear();
    std::vector<FillVerdict> verdicts;
    verdicts.reserve(replied.size());
    for (const PageFills::NamesFill& answered : replied) {
        verdicts.push_back(answered.form.document && documentIsCurrent(answered.form.document.get())
                ? fillVerdict(answered.form)
                : FillVerdict::NotRendered);
    }
    for (std::size_t i = 0; i < replied.size(); ++i) {
        if (replied[i].form.document && documentIsCurrent(replied[i].form.document.get()))
            fillOrWaitNamesForm(page, std::move(replied[i]), verdicts[i]);
    }
    return G_SOURCE_REMOVE;
}

void fillWaitingNamesForms(WebKitWebPage* page)
{
    std::vector<PageFills::NamesFill>& list = pageFills(page).namesWaiting;
    for (auto it = list.begin(); it != list.end();) {
        const HeldForm& form = it->form;
        JSCValue* key = form.password ? form.password.get() : form.username.get();
        if (!form.document || !documentIsCurrent(form.document.get())) {
            it = list.erase(it);
            continue;
        }
        if (!key || !isRendered(key)) {
            ++it;
            continue;
        }
        const PageFills::NamesFill done = std::move(*it);
        it = list.erase(it);
        fillTarget(page, done.form, done.username.c_str(), done.password.data());
    }
}

// Password inputs (and user-name steps) that are not rendered yet are
// watched, so that a login form that shows later is filled then.
void watchInvisibleLogins(WebKitWebPage* page, const DocumentControls& found)
{
    std::vector<GRefPtr<JSCValue>> hidden;
    for (std::size_t i = 0; i < found.controls.size(); ++i) {
        const ControlDescription& c = found.controls[i];
        if (c.visible || found.seen[i] || !takesTypedText(c))
            continue;
        if (c.type == "password" || c.autocomplete.find("username") != std::string::npos)
            hidden.push_back(controlElement(found, static_cast<int>(i)));
    }
    if (!hidden.empty())
        watch(page, found.document, hidden);
}

// The "extended" search of one document of a page: every login form not
// yet given to a fill is filled from the document's answer, or waits for
// it; the first one sends the document's one retrieve. Whether the
// document shows a candidate control (`candidateShown`: known already).
bool findAndFill(WebKitWebPage* page, JSCValue* document, bool mainFrame, bool candidateShown)
{
    // Most documents hold no control that could make a login form; they
    // cost one selector query.
    if (!candidateShown && !hasCandidateControl(document, FormDetection::Extended))
        return false;
    watchDocument(page, document, mainFrame);
    DocumentControls found = describeDocument(document, FormDetection::Extended);
    if (!found.document || found.controls.empty())
        return true;
    const std::vector<pwmanager::FillTarget> targets
        = detectLoginForms(found.controls, FormDetection::Extended);
    watchInvisibleLogins(page, found);
    std::vector<HeldForm> fresh;
    std::vector<int> taken;
    for (const auto& at : targets) {
        // A form already given to a fill is left alone; it may be found
        // again whenever the page adds controls.
        const int key = at.password >= 0 ? at.password : at.username;
        if (found.seen[key])
            continue;
        fresh.push_back(makeTarget(found, at));
        fresh.back().watchUntilShown = true;
        for (int position : { at.username, at.password }) {
            if (position >= 0)
                taken.push_back(position);
        }
    }
    if (fresh.empty())
        return true;

    // Frames are filled only when their document is of the page's own site.
    const std::string key = pageKey(page);
    if (key.empty() || !g_utf8_validate(key.c_str(), -1, nullptr))
        return true;
    if (!mainFrame && site_key(documentAddress(found.document.get()).c_str()) != key)
        return true;
    const unsigned id = documentId(found.document.get());
    if (!id)
        return true;
    markSeen(found, taken);
    PWManagerExtension::instance(page, static_cast<int>(id), -1, -1);

    PageFills& fills = pageFills(page);
    auto existing = fills.documents.find(id);
    if (existing != fills.documents.end() && existing->second.siteKey != key)
        fills.documents.erase(existing); // the document moved to another key (pushState)
    auto [at, added] = fills.documents.try_emplace(id);
    DocumentFill& state = at->second;
    if (added) {
        state.document = found.document;
        state.siteKey = key;
        state.mainFrame = mainFrame;
        auto request = std::make_unique<RetrieveRequest>();
        request->document = found.document;
        request->siteKey = key;
        request->mainFrame = mainFrame;
        request->documentId = id;
        for (HeldForm& target : fresh)
            state.waiting.push_back(std::move(target));
        sendRetrieve(page, std::move(request));
        return true;
    }
    if (!state.answered) {
        // While the reply is out the forms wait for it; after a reply that
        // held nothing there is nothing to fill them with.
        if (!state.replied) {
            for (HeldForm& target : fresh)
                state.waiting.push_back(std::move(target));
        }
        return true;
    }
    fillTargets(page, fresh, state.username.c_str(), state.password.data());
    return true;
}

// Forgets the documents of a page that no longer show, and their answers.
void forgetGoneDocuments(WebKitWebPage* page)
{
    auto* fills = static_cast<PageFills*>(g_object_get_data(G_OBJECT(page), kPageFillsKey));
    if (!fills)
        return;
    for (auto it = fills->documents.begin(); it != fills->documents.end();) {
        if (documentIsCurrent(it->second.document.get()))
            ++it;
        else
            it = fills->documents.erase(it);
    }
    auto& waiting = fills->namesWaiting;
    waiting.erase(std::remove_if(waiting.begin(), waiting.end(),
                      [](const PageFills::NamesFill& fill) {
                          return !fill.form.document
                              || !documentIsCurrent(fill.form.document.get());
                      }),
        waiting.end());
    for (auto it = fills->watched.begin(); it != fills->watched.end();) {
        if (documentIsCurrent(it->second.get()))
            ++it;
        else
            it = fills->watched.erase(it);
    }
    for (auto it = fills->focusFills.begin(); it != fills->focusFills.end();) {
        if (documentIsCurrent(it->second.target.document.get()))
            ++it;
        else
            it = fills->focusFills.erase(it);
    }
}

WebKitFrame* mainFrame(WebKitWebPage* page)
{
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    return webkit_web_page_get_main_frame(page); // transfer none
    G_GNUC_END_IGNORE_DEPRECATIONS
}

void onFormControlsAssociated(
    WebKitWebFormManager*, WebKitFrame* frame, GPtrArray* elements, gpointer userData)
{
    auto* page = static_cast<WebKitWebPage*>(userData);
    if (!WEBKIT_IS_WEB_PAGE(page) || !frame || !WEBKIT_IS_FRAME(frame))
        return;
    const bool isMain = webkit_frame_is_main_frame(frame);
    GRefPtr<JSCContext> context = frameContext(frame);
    if (!context)
        return;
    // Controls in web components' shadow roots: their roots are searched
    // from now on.
    noteShadowRoots(contextDocument(context.get()).get(), elements);
    // The main frame's document is searched when it has loaded; until
    // then its controls are still arriving.
    if (isMain) {
        GRefPtr<JSCValue> document = contextDocument(context.get());
        GRefPtr<JSCValue> state = document
            ? adoptGRef(jsc_value_object_get_property(document.get(), "readyState"))
            : nullptr; // transfer full
        if (jsc_context_get_exception(context.get()))
            jsc_context_clear_exception(context.get());
        GUniquePtr<char> text(state && jsc_value_is_string(state.get())
                ? jsc_value_to_string(state.get())
                : nullptr); // transfer full
        if (!text || !std::strcmp(text.get(), "loading")) {
            // Sign-ins are watched for from the first candidate control.
            if (hasCandidateControl(document.get(), FormDetection::Extended))
                watchSignInsInFrame(page, frame);
            return;
        }
    }
    // Controls that an earlier search found already (the engine may tell
    // of them after the load) add nothing.
    GRefPtr<JSCValue> document = contextDocument(context.get());
    if (allDescribed(document.get(), elements) || findAndFill(page, document.get(), isMain))
        watchSignInsInFrame(page, frame);
}

// "names": a document that shows a password input (or a user-name-like
// one) in a form, also after its load (a form the page adds, a sub-frame's
// form), has its key and pointer presses watched from then on, as the main
// frame's document is from its load, so that a sign-in its script starts
// while the user is in the password input is told from the user's. The
// capture matches names in any case, so the wider controls count here.
void onNamesControlsAssociated(WebKitWebPage* page, WebKitFrame* frame)
{
    HandlerTimer timer(HandlerKind::FormControlsAssociated);
    // The main frame's document without a candidate control is left before
    // our world's context is made there, where the engine can tell
    // without a script.
    if (webkit_frame_is_main_frame(frame)
        && !mainDocumentMayMatch(page, candidateSelector(FormDetection::Extended)))
        return;
    GRefPtr<JSCContext> context = frameContext(frame);
    GRefPtr<JSCValue> document = context ? contextDocument(context.get()) : nullptr;
    if (hasCandidateControl(document.get(), FormDetection::Extended))
        watchUserActs(document.get());
}

// "names": the engine's reports of form controls don't reach every
// sub-frame's forms, so every new document of a sub-frame is watched as our
// world's window object is made for it, before it has any forms.
void onNamesWindowObjectCleared(WebKitScriptWorld*, WebKitWebPage*, WebKitFrame* frame, gpointer)
{
    if (!frame || !WEBKIT_IS_FRAME(frame) || webkit_frame_is_main_frame(frame))
        return;
    HandlerTimer timer(HandlerKind::WindowObjectCleared);
    GRefPtr<JSCContext> context = frameContext(frame);
    if (GRefPtr<JSCValue> document = context ? contextDocument(context.get()) : nullptr)
        watchUserActs(document.get());
}

// "extended": every sub-frame is noted as our world's window object is
// made for one of its documents, which the search of the frames makes
// before it looks at any of them; no script runs here.
void onExtendedWindowObjectCleared(
    WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame, gpointer)
{
    if (!WEBKIT_IS_WEB_PAGE(page) || !frame || !WEBKIT_IS_FRAME(frame)
        || webkit_frame_is_main_frame(frame))
        return;
    HandlerTimer timer(HandlerKind::WindowObjectCleared);
    const guint64 id = webkit_frame_get_id(frame);
    std::vector<std::unique_ptr<KnownFrame>>& frames = pageFills(page).frames;
    for (auto it = frames.begin(); it != frames.end();) {
        if (!(*it)->frame()) {
            it = frames.erase(it); // gone
            continue;
        }
        if ((*it)->id() == id)
            return;
        ++it;
    }
    frames.push_back(std::make_unique<KnownFrame>(frame, id));
}

} // namespace

PWManagerExtension* PWManagerExtension::instance(
    WebKitWebPage* page, int form, int usernameElement, int passwordElement)
{
    static PWManagerExtension pwextension;
    pwextension.m_page = page;
    pwextension.m_form = form;
    pwextension.m_usernameElement = usernameElement;
    pwextension.m_passwordElement = passwordElement;
    return &pwextension;
}

PWManagerExtension::~PWManagerExtension() = default;

void onPageCreated(WebProcessExtension* extension, WebKitWebPage* page, gpointer)
{
    if (!WEBKIT_IS_WEB_PAGE(page))
        return;
    theExtension() = extension;
    const bool extended = currentOptions().formDetection == FormDetection::Extended;
    // The page's form manager of our world (transfer none, owned by the
    // page); "names" on 4.x must have none, or the page's own
    // "will-submit-form" would no longer come.
    WebKitWebFormManager* manager = nullptr;
    {
        HandlerTimer timer(HandlerKind::PageCreated);
        if (extended || PWM_WEBKIT_API_MAJOR >= 6)
            manager = webkit_web_page_get_form_manager(page, passwordManagerWorld());
    }
    // With the benchmark's count on, every handler of the module on these
    // signals is timed as one; they are all connected in between. The
    // count's own connections are not counted as the module's work.
    static const char* const kManagerSignals[]
        = { "form-controls-associated", "will-submit-form", "will-send-submit-event" };
    const HandlerKind kManagerKinds[]
        = { HandlerKind::FormControlsAssociated, HandlerKind::Submission, HandlerKind::Submission };
    timeSignalFrom(page, "document-loaded", HandlerKind::DocumentLoaded);
#if PWM_WEBKIT_API_MAJOR < 6
    timeSignalFrom(page, "will-submit-form", HandlerKind::Submission);
#endif
    for (std::size_t i = 0; manager && i < G_N_ELEMENTS(kManagerSignals); ++i)
        timeSignalFrom(manager, kManagerSignals[i], kManagerKinds[i]);

    {
        HandlerTimer timer(HandlerKind::PageCreated);
        // Before any handler that sends: an error page is known as such
        // when its document has loaded.
        connectErrorPages(page);
        g_signal_connect_data(page, "document-loaded", G_CALLBACK(onDocumentLoaded), nullptr,
            nullptr, GConnectFlags(0));
        connectFormSubmission(page, passwordManagerWorld(), onWillSubmitForm);
        if (extended) {
            // The form manager tells of controls that appear in any frame,
            // at any time.
            if (manager)
                g_signal_connect_data(manager, "form-controls-associated",
                    G_CALLBACK(onFormControlsAssociated), page, nullptr, GConnectFlags(0));
            connectSignInCapture(extension, page);
            connectAccountPicker(page);
            // The world is the process's: its signal is connected once.
            static const gulong cleared
                = g_signal_connect_data(passwordManagerWorld(), "window-object-cleared",
                    G_CALLBACK(onExtendedWindowObjectCleared), nullptr, nullptr, GConnectFlags(0));
            (void)cleared;
        } else {
            connectFormControlsAssociated(page, passwordManagerWorld(), onNamesControlsAssociated);
            // The world is the process's: its signal is connected once.
            static const gulong cleared = g_signal_connect_data(passwordManagerWorld(),
                "window-object-cleared", G_CALLBACK(onNamesWindowObjectCleared), nullptr,
                nullptr, GConnectFlags(0));
            (void)cleared;
        }
    }

    timeSignalTo(page, "document-loaded");
#if PWM_WEBKIT_API_MAJOR < 6
    timeSignalTo(page, "will-submit-form");
#endif
    for (std::size_t i = 0; manager && i < G_N_ELEMENTS(kManagerSignals); ++i)
        timeSignalTo(manager, kManagerSignals[i]);
}

void onDocumentLoaded(WebKitWebPage* page, gpointer)
{
    if (!WEBKIT_IS_WEB_PAGE(page))
        return;
    const char* address = webkit_web_page_get_uri(page); // transfer none
    if (!address)
        return;
    // The key is formed before any script runs: the address is borrowed from
    // the page, and the page's own script could change it (history.pushState)
    // and so free it.
    const std::string key = site_key(address);
    // A "s" parameter must be valid UTF-8; WebKit's addresses always are.
    // An address that names no site (file:, data:, about:) has no key.
    if (key.empty() || !g_utf8_validate(key.c_str(), -1, nullptr) || showsErrorPage(page))
        return;

    const bool extended = currentOptions().formDetection == FormDetection::Extended;
    // "names" looks at the main frame's document only: one without a
    // control named like the words is left before our world's context is
    // made, where the engine can tell without a script.
    if (!extended && !mainDocumentMayMatch(page, candidateSelector(FormDetection::Names)))
        return;
    GRefPtr<JSCContext> context = frameContext(mainFrame(page));
    if (!context)
        return;
    forgetGoneDocuments(page);
    if (extended) {
        GRefPtr<JSCValue> document = contextDocument(context.get());
        if (!document)
            return;
        // A document that shows neither a candidate control nor a frame is
        // told so by one query, and watched lightly.
        bool candidateShown = false;
        if (!mayShowCandidateOrFrame(document.get(), &candidateShown)) {
            observeLightly(page, document.get());
            return;
        }
        // A document is watched for the account list and for sign-ins once
        // it shows a candidate control (findAndFill).
        const bool candidate = findAndFill(page, document.get(), true, candidateShown);
        // Controls the page adds later, and same-origin frames, whether they
        // have loaded already or load later. The form manager reports
        // controls only once they have a form; these have none as often.
        observeMainDocument(page, document.get(), candidate);
        return;
    }

    // "names": one request per login form, each filling its own form. A
    // document without a control named like the words costs one query.
    if (!hasCandidateControl(contextDocument(context.get()).get(), FormDetection::Names))
        return;
    DocumentControls found = describeDocument(context.get(), FormDetection::Names);
    if (!found.document)
        return;
    // The key and pointer presses tell the user's sign-ins from a script's.
    watchUserActs(found.document.get());
    const auto targets = detectLoginForms(found.controls, FormDetection::Names);
    int number = 0;
    for (const auto& at : targets) {
        PWManagerExtension::instance(page, number++, at.username, at.password);
        auto request = std::make_unique<RetrieveRequest>();
        request->document = found.document;
        request->siteKey = key;
        request->targets.push_back(makeTarget(found, at));
        if (sendRetrieve(page, std::move(request)))
            ++pageFills(page).namesOut;
    }
}

void onRetrieveReply(GObject* source, GAsyncResult* result, gpointer userData)
{
    HandlerTimer timer(HandlerKind::RetrieveReply);
    std::unique_ptr<RetrieveRequest> request(static_cast<RetrieveRequest*>(userData));
    if (!request || !WEBKIT_IS_WEB_PAGE(source))
        return;
    WebKitWebPage* page = WEBKIT_WEB_PAGE(source);
    if (!request->documentId && !request->focusFill && !request->targets.empty()) {
        PageFills& fills = pageFills(page);
        if (fills.namesOut)
            --fills.namesOut;
    }

    // No reply, a cancelled request or a message the UI process left
    // unhandled: nothing to fill, and nothing to say about it.
    const std::optional<RetrieveAnswer> answer = finishRetrieve(page, result);
    const bool usable = answer.has_value();

    DocumentFill* state = nullptr;
    if (request->documentId) {
        auto* fills = static_cast<PageFills*>(g_object_get_data(G_OBJECT(page), kPageFillsKey));
        if (!fills)
            return;
        auto it = fills->documents.find(request->documentId);
        if (it == fills->documents.end() || it->second.siteKey != request->siteKey)
            return;
        state = &it->second;
        state->replied = true;
        if (!usable) {
            // Nothing to fill now or later; a later form asks nothing more.
            state->waiting.clear();
            return;
        }
    }
    // Fill only the document the form was found in, on the site it was
    // asked for: a slow reply must not write into whatever came next.
    const bool applies = usable
        && requestStillApplies(page, request->document, request->siteKey, request->mainFrame);
    const char* username = applies ? answer->username : nullptr; // borrowed from the reply
    const char* password = applies ? answer->password : nullptr;
    if (request->focusFill) {
        fillFocused(page, request->focusFill, username, password);
        return;
    }
    if (!applies)
        return;

    if (!state) {
        // The page's other answers are likely on their way, sent at the
        // same time: they are filled together once the replies that have
        // come are handled.
        PageFills& fills = pageFills(page);
        for (const HeldForm& target : request->targets) {
            PageFills::NamesFill answered;
            answered.form = target;
            answered.username = username ? username : "";
            answered.password = SecureString(password ? password : "");
            fills.namesReplied.push_back(std::move(answered));
        }
        // The last reply out fills at once, with those that came before it:
        // the engine keeps far more memory for values written once the page
        // has drawn its first frame, and a task queued now may run only
        // after that frame.
        if (!fills.namesOut) {
            fillRepliedNamesForms(
                GSIZE_TO_POINTER(static_cast<gsize>(webkit_web_page_get_id(page))));
            return;
        }
        if (!fills.namesFillQueued && !fills.namesReplied.empty()) {
            fills.namesFillQueued = true;
            g_idle_add_full(G_PRIORITY_HIGH_IDLE, fillRepliedNamesForms,
                GSIZE_TO_POINTER(static_cast<gsize>(webkit_web_page_get_id(page))), nullptr);
        }
        return;
    }
    // The answer stays with its document for the forms the page adds later.
    state->answered = true;
    state->username = username;
    state->password = SecureString(password);
    std::vector<HeldForm> waiting = std::move(state->waiting);
    state->waiting.clear();
    fillTargets(page, waiting, state->username.c_str(), state->password.data());
}

void onWillSubmitForm(WebKitWebPage* page, const SubmittedForm& form)
{
    // The extended mode captures through the form manager (SignInCapture.h).
    if (currentOptions().formDetection == FormDetection::Extended)
        return;
    if (!WEBKIT_IS_WEB_PAGE(page) || form.names.empty() || form.names.size() != form.values.size())
        return;

    std::vector<const char*> names;
    names.reserve(form.names.size());
    for (const std::string& name : form.names)
        names.push_back(name.c_str());
    const CredentialFields fields = pickCredentialFields(names.data(), names.size());
    if (fields.username < 0 || fields.password < 0)
        return;
    const SecureString& password = form.values[fields.password];
    if (!password.data() || !password.length())
        return;
    const char* username = form.values[fields.username].data();
    if (!username)
        username = "";
    // A sign-in that the page's script starts while the user is still in
    // the password input would take what has been typed so far.
    GRefPtr<JSCValue> passwordInput = submittedTextField(form.form.get(), fields.password);
    if (passwordInput && !submissionStartedByUser(passwordInput.get()))
        return;

    // A form belongs to the site of the document that holds it. Neither the
    // frame's address nor the page's can tell: by the time the submission
    // completes the frame's already names where the form posts, and while a
    // navigation the page started is pending, the page's names that
    // navigation's site, so a script could have its fields stored under any
    // site's key. A document whose address names no site (about:srcdoc, data:) is
    // not captured.
    if (form.documentAddress.empty())
        return;

    const std::string key = site_key(form.documentAddress.c_str());
    // "s" parameters must be valid UTF-8, or the message cannot be built.
    if (key.empty() || !g_utf8_validate(key.c_str(), -1, nullptr)
        || !g_utf8_validate(username, -1, nullptr) || showsErrorPage(page))
        return;
    const Password scrambled(password);
    // serialise(): a floating "ay", taken by the "v" of g_variant_new; the
    // parameters are floating, taken by webkit_user_message_new.
    GRefPtr<WebKitUserMessage> message(webkit_user_message_new(protocol::kStoreMessage,
        g_variant_new(protocol::kStoreFormat, key.c_str(), username, scrambled.serialise())));
    webkit_web_page_send_message_to_view(page, message.get(), nullptr, nullptr, nullptr);
}

} // namespace pwmanager
} // namespace riscos::Vesk::extensions
