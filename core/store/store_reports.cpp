#include "core/store/store_reports.h"

#include <string>

#include "platform/cp932.h"

namespace mox::store {

void reportCannotOpen(FrontEnd& ui, std::string_view path) {
    ui.report(Marker::Error, format("%s がオープンできません\n", std::string(path).c_str()));
}

void reportCannotWrite(FrontEnd& ui, std::string_view path) {
    ui.report(Marker::Error, format("%s に書き込めません\n", std::string(path).c_str()));
}

void reportCannotReplace(FrontEnd& ui, std::string_view path) {
    ui.report(Marker::Error, format("%s を置き換えられません\n", std::string(path).c_str()));
}

void reportEntryRefused(FrontEnd& ui) { ui.report(Marker::Error, "索引が登録できませんでした\n"); }

void reportVolumeTableFull(FrontEnd& ui, std::string_view databaseName) {
    ui.print(format("\nDataBase : %s にはもう登録できません\n", std::string(databaseName).c_str()));
}

void reportRebuildFinished(FrontEnd& ui, std::string_view databaseName) {
    ui.print(format("\n\n%s の再構成が終了しました\n", std::string(databaseName).c_str()));
}

}  // namespace mox::store
