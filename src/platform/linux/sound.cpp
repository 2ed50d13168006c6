#include "platform/linux/linuxservices.h"

#ifdef ZV_HAVE_CANBERRA
#include <canberra.h>
#endif

namespace zv {

bool LinuxPlaySoundFile(const std::string& path) {
#ifdef ZV_HAVE_CANBERRA
    // One context for the program's life: playback goes on after the call returns, and
    // destroying the context would cut it off. Main thread only.
    static ca_context* context = nullptr;
    if (!context) {
        if (ca_context_create(&context) != CA_SUCCESS) {
            context = nullptr;
            return false;
        }
        ca_context_change_props(context, CA_PROP_APPLICATION_NAME, "Zorvane",
                                CA_PROP_APPLICATION_ID, "zorvane", nullptr);
    }
    // A file that cannot be opened or decoded fails here at once, before anything plays.
    if (!path.empty() &&
        ca_context_play(context, 0, CA_PROP_MEDIA_FILENAME, path.c_str(),
                        CA_PROP_CANBERRA_CACHE_CONTROL, "never", nullptr) == CA_SUCCESS)
        return true;
    for (const char* event : {"bell", "complete", "dialog-information"}) {
        if (ca_context_play(context, 0, CA_PROP_EVENT_ID, event, nullptr) == CA_SUCCESS)
            return true;
    }
    return false;
#else
    (void)path;
    return false;
#endif
}

}  // namespace zv
