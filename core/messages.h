// The system's own texts that more than one command or both programs show,
// each built here and nowhere else (CP932, without the console's line
// breaks). The console program adds its line breaks and reverse-video
// markers; the window program shows them as they are.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/frontend.h"
#include "core/store/records.h"

namespace mox::messages {

// The console's texts about a database begin so ("DataBase : USER は…").
inline constexpr std::string_view kDatabasePrefix = "DataBase : ";

// The marker of a failure (none for a full or empty database).
std::optional<Marker> markerOf(FailureKind kind);
// The text of a failure after its marker: "%s がオープンできません",
// "DataBase : %s にはもう登録できません", "%s は存在しないか，何も登録されて
// いません" ...
std::string failureText(const Failure& failure);
// The text as a box shows it: the marker, a full-width space and the text.
std::string boxText(const Failure& failure);

// Why a path given to register names no disk: "%s というファイルもフォルダ
// もありません", "%s はディスクイメージではありません…", "%s が読めません",
// "%s には %u 番目の FAT パーティションがありません".
std::string noSuchPath(std::string_view path);
std::string notADiskImage(std::string_view path);
std::string pathUnreadable(std::string_view path);
std::string noSuchPartition(std::string_view image, unsigned partition);

// "%s には %d 個のディスク情報が登録されています".
std::string volumeCount(std::string_view databaseName, int count);
// "%s は存在しないか，何も登録されていません".
std::string noVolumes(std::string_view databaseName);

// "アーカイブ内ファイルも対象としますか？" (default yes).
Question archiveQuestion();
// A question as one box or dialog shows it: the paragraphs joined by line
// breaks (a marker and a full-width space before a first line that has
// one), the question after an empty line.
std::string questionText(const Question& question);

// The stage texts of a registration.
inline constexpr std::string_view kSearchingDirectories = "デイレクトリ＆ファイルを検索します";
inline constexpr std::string_view kSearchingOasys = "ＯＡＳＹＳ文書を検索します";
// "%s として %d 件登録しました".
std::string registered(std::string_view label, unsigned entries);
// "%s は変更されていません": a source as the source table has it, not read
// again.
std::string unchanged(std::string_view label);
// "%s は別のディスクが登録済みなので %s として登録します": a disk whose label a
// volume of another source carries.
std::string derivedLabel(std::string_view own, std::string_view derived);
// Where a volume came from: "出所: /shelf/DISK07.D88 (CRC-32 1A2B3C4D)",
// the path in CP932, a partition as "#2" after it, a folder without a
// checksum.
std::string sourceText(const store::SourceRecord& source);
// "ドライブ %c: の ", the console's way of naming a status's drive.
std::string onDrive(char drive);
// The window program's final status when a known disk is not registered again.
inline constexpr std::string_view kReRegistrationDeclined = "再登録を中止しました";

// "「%s」を削除してよろしいですか？" (default no), and "「%s」を削除しました".
std::string deleteQuestion(std::string_view label);
std::string volumeDeleted(std::string_view label);

// "%s の再構成が終了しました".
std::string rebuildEnded(std::string_view databaseName);

// The verbs of the reports.
inline constexpr std::string_view kVerbSearch = "検索";
inline constexpr std::string_view kVerbShow = "表示";
inline constexpr std::string_view kVerbDelete = "削除";
// "%lu件から%sします".
std::string passStart(std::uint32_t total, std::string_view verb);
// "Scan: %lu/%lu  Print: %lu ". A pass shows it at every hit and every
// 50th entry: appended to a text the caller keeps, without printf.
std::string passProgress(std::uint32_t read, std::uint32_t total, std::uint32_t written);
void appendPassProgress(std::string& text, std::uint32_t read, std::uint32_t total, std::uint32_t written);
// "データの事前検索 : %s".
std::string prescan(std::string_view label);
// "  %lu Hit".
std::string prescanHits(std::uint32_t hits);
// A report that found nothing: "検索条件に合致する" or "表示する", then
// "データがありません".
std::string nothingFound(std::string_view verb);

}  // namespace mox::messages
