// SPDX-License-Identifier: LGPL-2.1-or-later
// Evaluation of the form programs in a JavaScriptCore context and the two
// rules that turn a result into a number or a text. Needs JavaScriptCore but
// not WebKit, so the form logic can be run against a stand-alone context.
#ifndef RISCOS_EXTENSION_SCRIPTEVALUATION_H
#define RISCOS_EXTENSION_SCRIPTEVALUATION_H

#include "extension/page/FormScripts.h"
#include "shared/GRefPtr.h"

#include <jsc/jsc.h>

#include <string>
#include <vector>

namespace riscos::Vesk::extensions::pwmanager {

// Evaluates `program`, all of its bytes, in `context`. An exception thrown by
// the program stays in the context and the result is undefined. A null
// context gives a null value, which both rules below turn into their default.
GRefPtr<JSCValue> evaluateScript(JSCContext* context, const std::string& program);

// Evaluates the page program `name` ("observer.js", "helpers.js",
// "capture.js", "text-fields.js", "picker.js": the files of
// extension/page/js, built into the module) in `context`, under its own
// source address, so that an exception names the file and the line. Null, with nothing evaluated, for a name that isn't
// built in; an exception stays in the context as for evaluateScript().
GRefPtr<JSCValue> evaluatePageProgram(JSCContext* context, const char* name);

// Clears the exception pending in `context`; true when there was one.
bool clearException(JSCContext* context);

// The object that page program `name` defines as the global `global` (each
// of ours defines one, once per context), the program evaluated in
// `context` on first use. Null, with the exception cleared, when the
// program threw or defined no such object.
GRefPtr<JSCValue> pageProgramObject(JSCContext* context, const char* global, const char* name);

// The number rule: a number converted as JavaScript's ToInt32; anything
// else, a null value included, 0.
int numberResult(JSCValue* value);

// The text rule: a string converted to UTF-8 and read up to its first NUL;
// anything else, a null value included, the empty text.
std::string textResult(JSCValue* value);

// Every login form of the document in one evaluation (loginFormsProgram()),
// the same forms that the per-control programs and rules would find. A failed
// or malformed result gives none.
std::vector<LoginForm> findLoginFormsInContext(JSCContext* context);

} // namespace riscos::Vesk::extensions::pwmanager

#endif
