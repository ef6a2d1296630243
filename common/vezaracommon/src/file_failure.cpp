#include "vezaracommon/file_failure.h"

#include <cstring>
#include <mutex>
#include <set>

namespace fileio {

std::string reasonSuffix(int error)
{
    return error ? std::string(": ") + strerror(error) : std::string();
}

const char *withReason(const char *text, int error)
{
    if (!text || !error)
        return text;
    // Few texts meet few reasons: the set stays small. Its nodes never move,
    // so the texts handed out stay valid; it is never freed, so they outlive
    // every static destructor too.
    static std::mutex lock;
    static std::set<std::string> *const texts = new std::set<std::string>;
    const std::string composed = text + reasonSuffix(error);
    std::lock_guard<std::mutex> hold(lock);
    return texts->insert(composed).first->c_str();
}

}  // namespace fileio
