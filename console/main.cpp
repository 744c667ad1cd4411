/*
 * Prepares the process before handing the host's arguments and console to moxMain.
 */
#include "console/main_menu.h"
#include "platform/console.h"
#include "platform/host.h"

int main(int argc, char** argv) {
    mox::platform::prepareProcess();
    return mox::moxMain(mox::platform::programArguments(argc, argv), mox::platform::hostConsole());
}
