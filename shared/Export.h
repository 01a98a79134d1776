// SPDX-License-Identifier: LGPL-2.1-or-later
// The one export macro of the module. Everything is built with hidden
// visibility; a class or function marked RISCOS_EXPORT is part of the
// module's interface and shows in its dynamic symbol table.
#ifndef RISCOS_SHARED_EXPORT_H
#define RISCOS_SHARED_EXPORT_H

#define RISCOS_EXPORT __attribute__((visibility("default")))

#endif
