/*
 * Gates host calls: a closed file, checked first, or a failing crash point sets error_ and gives
 * false.
 */
#include "platform/file.h"

#include "platform/files.h"

namespace mox::platform {

bool File::beginCall(bool passCrashPoint) {
    if (!isOpen()) {
        error_ = kClosedFile;
        return false;
    }
    if (int e = passCrashPoint ? crashPoint() : 0) {
        error_ = e;
        return false;
    }
    return true;
}

}  // namespace mox::platform
