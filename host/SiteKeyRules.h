// Which site keys name a site for the browser side. Used by the message
// handler and by the CSV import, so that both take the same keys.
#ifndef PWM_HOST_SITEKEYRULES_H
#define PWM_HOST_SITEKEYRULES_H

#include <string>

namespace riscos::Vesk::host {

// A scheme, "://" and a host. Keys of addresses without a host
// ("about:blank", "data:text/html,...", "file:///...") would be shared by
// unrelated pages, so they name no site.
inline bool namesASite(const std::string& key)
{
    const std::string::size_type separator = key.find("://");
    return separator != std::string::npos && separator != 0 && key.size() > separator + 3;
}

} // namespace riscos::Vesk::host

#endif
