// What one command of the catalogue works with, handed down whole: its open
// database (the lock, the journal, the failure of the command), the work
// buffer, the program's store state and the front end it talks to.
#pragma once

#include "core/frontend.h"
#include "core/store/database.h"
#include "core/store/store_state.h"
#include "core/work_buffer.h"

namespace mox::store {

struct CommandContext {
    Database& database;
    WorkBuffer& work;
    StoreState& state;
    FrontEnd& ui;
};

}  // namespace mox::store
