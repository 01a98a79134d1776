// SPDX-License-Identifier: LGPL-2.1-or-later
// The export macro of the browser-side library: everything is built hidden,
// and the classes a browser uses are marked with it.
#ifndef PWM_HOST_EXPORT_H
#define PWM_HOST_EXPORT_H

#define PWM_HOST_EXPORT __attribute__((visibility("default")))

#endif
