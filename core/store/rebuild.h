// The rebuild ("Cleanup"): drops every volume record, dictionary record and
// index entry that nothing refers to, numbers what is left anew from 0 and
// rewrites the references, then cuts the index after its used entries.
#pragma once

#include <string_view>

#include "core/frontend.h"
#include "core/work_buffer.h"

namespace mox::store {

void rebuildDatabase(std::string_view databaseName, WorkBuffer& work, FrontEnd& ui);

}  // namespace mox::store
