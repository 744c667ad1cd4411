// The drive of a disk given by its path, opened once for the several opens
// of its registration (whether it is ready, its label, its walk): opening
// an image reads its container and its volume's structures, which cost a
// floppy's registration as much as reading its directories.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/drive.h"

namespace mox::console {

class ReusedDrive {
public:
    // The drive of the path: the one opened before while the path is the
    // same and nothing was written to its disk since, else opened anew.
    // Each drive given out may be destroyed in any order.
    std::unique_ptr<platform::Drive> open(std::string_view cp932Path);
    // The disk behind the path changes (its label is written): the next
    // open reads it anew.
    void forget();

private:
    std::string path_;
    std::shared_ptr<platform::Drive> drive_;
};

}  // namespace mox::console
