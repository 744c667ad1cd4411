/*
 * Turns the core's failures, questions and results into the texts that the user sees. A failure is
 * handled in two halves, markerOf for its severity and failureText for its sentence, and boxText
 * joins them. Some sentences are reached two ways: noVolumes serves both its callers and
 * failureText, and pathUnreadable goes through failureText, so each wording exists once. Nothing
 * is kept between calls, and appendPassProgress alone writes into a string of the caller's.
 */
#include "core/messages.h"

#include <cstring>

#include "core/store/source_table.h"
#include "platform/cp932.h"
#include "platform/encoding.h"

namespace mox::messages {

namespace {

// Makes an owned copy. A view need not end in a zero byte, so the functions below copy it before
// they pass c_str() to format; the temporary lives until that call has returned.
std::string text(std::string_view view) { return std::string(view); }

}  // namespace

std::optional<Marker> markerOf(FailureKind kind) {
    // Without a default case, a compiler that checks switches over enums can point out a kind that
    // was added but not placed here. The same holds for failureText.
    switch (kind) {
        case FailureKind::DatabaseFull:
        case FailureKind::NoVolumes: return std::nullopt;
        case FailureKind::NoLabel:
        case FailureKind::DriveNotAssigned:
        case FailureKind::PartsUnread:
        case FailureKind::PartialKept: return Marker::Warning;
        case FailureKind::LabelUnreadable:
        case FailureKind::LabelNotWritten:
        case FailureKind::LabelNotReadBack: return Marker::Error;
        case FailureKind::RolledBack: return Marker::Notice;
        case FailureKind::CannotOpen:
        case FailureKind::CannotWrite:
        case FailureKind::CannotRead:
        case FailureKind::LinkRefused:
        case FailureKind::ForeignJournal:
        case FailureKind::CannotReplace:
        case FailureKind::OutOfMemory:
        case FailureKind::EntryNotStored:
        case FailureKind::IndexFull:
        case FailureKind::LabelNotMade:
        case FailureKind::NoVolumeName:
        case FailureKind::InUse:
        case FailureKind::ReadOnlyDatabase:
        case FailureKind::Undone:
        case FailureKind::NoDatabaseFolder:
        case FailureKind::PathTooLong: return Marker::Error;
    }
    // Reached only by a value outside the enumerators, which then counts as an error.
    return Marker::Error;
}

// What the subject means depends on the kind: a path, a label, a drive letter or a count already
// in decimal. It is therefore put in as text throughout, even before 個 in the IndexFull sentence.
// Kinds without a subject ignore it.
std::string failureText(const Failure& failure) {
    const std::string subject = failure.subject;
    switch (failure.kind) {
        case FailureKind::CannotOpen: return format("%s がオープンできません", subject.c_str());
        case FailureKind::CannotWrite: return format("%s に書き込めません", subject.c_str());
        case FailureKind::CannotRead: return format("%s が読めません", subject.c_str());
        case FailureKind::LinkRefused:
            return format("%s はリンクです，リンク先には書き込みません", subject.c_str());
        case FailureKind::ForeignJournal:
            return format("%s はこのデータベースの更新記録ではありません（何も変更していません）", subject.c_str());
        case FailureKind::CannotReplace: return format("%s を置き換えられません", subject.c_str());
        case FailureKind::OutOfMemory: return "メモリが確保できません";
        case FailureKind::EntryNotStored: return "索引が登録できませんでした";
        case FailureKind::IndexFull:
            return format("索引が一杯なので，%s 個のファイルは登録されていません", subject.c_str());
        case FailureKind::DatabaseFull: return text(kDatabasePrefix) + subject + " にはもう登録できません";
        case FailureKind::NoVolumes: return noVolumes(subject);
        case FailureKind::NoLabel: return "ラベルがありません";
        case FailureKind::LabelUnreadable:
            return subject + ": ドライブのディスクのラベルが読めません，ディスクに誤りがあります";
        case FailureKind::LabelNotWritten: return "ラベル " + subject + " をディスクに書き込めません";
        case FailureKind::LabelNotReadBack: return "ディスクに書いたラベル " + subject + " が読めません";
        case FailureKind::PartsUnread: return "ディスクの読めなかった部分があります（" + subject + "）";
        case FailureKind::PartialKept:
            return subject + " は一部が読めなかったので，登録済みの内容をそのまま残しました";
        case FailureKind::LabelNotMade: return "ラベルを自動生成できません";
        case FailureKind::NoVolumeName: return "ディスク名を見つけられませんでした";
        case FailureKind::InUse: return subject + " は他のプログラムが更新中です，しばらくしてからやり直して下さい";
        case FailureKind::ReadOnlyDatabase: return subject + " には書き込めません（登録・削除・再構成はできません）";
        case FailureKind::RolledBack: return subject + " の中断された更新を元に戻しました";
        case FailureKind::Undone: return subject + " の更新を取り消しました";
        case FailureKind::PathTooLong: return subject + " はパス名が長すぎて開けません";
        case FailureKind::NoDatabaseFolder:
            return "データベースのフォルダ " + subject + " がありません（登録する前に作って下さい）";
        case FailureKind::DriveNotAssigned: return "ドライブ " + subject + ": には何も割り当てられていません";
    }
    // An empty text for a value outside the enumerators; boxText would then show the marker and
    // the space alone.
    return {};
}

std::string boxText(const Failure& failure) {
    std::string box;
    // A kind without a marker gets no full-width space either, so its text starts at the first
    // column.
    if (std::optional<Marker> marker = markerOf(failure.kind)) {
        box += markerText(*marker);
        box += "　";
    }
    return box + failureText(failure);
}

std::string noSuchPath(std::string_view path) { return text(path) + " というファイルもフォルダもありません"; }

std::string notADiskImage(std::string_view path) {
    return text(path) + " はディスクイメージではありません（どの形式のディスクでもありません）";
}

std::string pathUnreadable(std::string_view path) { return failureText({FailureKind::CannotRead, text(path)}); }

std::string noSuchPartition(std::string_view image, unsigned partition) {
    return format("%s には %u 番目の FAT パーティションがありません", text(image).c_str(), partition);
}

std::string volumeCount(std::string_view databaseName, int count) {
    return format("%s には %d 個のディスク情報が登録されています", text(databaseName).c_str(), count);
}

std::string noVolumes(std::string_view databaseName) {
    return text(databaseName) + " は存在しないか，何も登録されていません";
}

Question archiveQuestion() {
    Question question;
    question.prompt = "アーカイブ内ファイルも対象としますか？";
    question.defaultAnswer = kYes;
    return question;
}

// Paragraphs with the lines a, b and c, d and the prompt p give "a\nb\nc\nd\n\np". A paragraph's
// start is not set off from the line before it by more than one break; only the prompt follows an
// empty line.
std::string questionText(const Question& question) {
    std::string text;
    for (const Question::Paragraph& paragraph : question.paragraphs) {
        // The break goes before a paragraph, not after it, so the text neither starts nor ends
        // with a stray one.
        if (!text.empty()) text += "\n";
        bool first = true;
        for (const std::string& line : paragraph.lines) {
            if (!first) text += "\n";
            // The marker is written along with the first line, so a paragraph without lines shows
            // none.
            if (first && paragraph.marker) {
                text += markerText(*paragraph.marker);
                text += "　";
            }
            text += line;
            first = false;
        }
    }
    // Without any text before it the prompt stands alone, with no empty line above.
    if (!text.empty()) text += "\n\n";
    return text + question.prompt;
}

std::string registered(std::string_view label, unsigned entries) {
    return format("%s として %d 件登録しました", shownText(label).c_str(), static_cast<int>(entries));
}

std::string unchanged(std::string_view label) {
    return format("%s は変更されていません", shownText(label).c_str());
}

std::string derivedLabel(std::string_view own, std::string_view derived) {
    return format("%s は別のディスクが登録済みなので %s として登録します", shownText(own).c_str(),
                  shownText(derived).c_str());
}

std::string sourceText(const store::SourceRecord& source) {
    std::string where = platform::fromHostPath(store::sourcePathOf(source));
    if (where.empty()) where = "?";  // a path of another host's form
    // Partition 0 stands for no partition and is not shown.
    if (source.partition != 0) where += "#" + std::to_string(source.partition);
    // The sum is cut to 32 bits and padded to eight digits, so 0x1A2B is shown as 00001A2B.
    if (source.hasChecksum()) {
        where += format(" (CRC-32 %08X)", static_cast<unsigned>(source.checksum & 0xFFFFFFFFu));
    }
    return "出所: " + where;
}

std::string onDrive(char drive) { return format("ドライブ %c: の ", drive); }

std::string deleteQuestion(std::string_view label) { return "「" + shownText(label) + "」を削除してよろしいですか？"; }

std::string volumeDeleted(std::string_view label) { return "「" + shownText(label) + "」を削除しました"; }

std::string rebuildEnded(std::string_view databaseName) { return text(databaseName) + " の再構成が終了しました"; }

std::string passStart(std::uint32_t total, std::string_view verb) {
    // The cast makes the argument fit %lu, since a 32-bit integer need not have the width of
    // unsigned long.
    return format("%lu件から%sします", static_cast<unsigned long>(total), text(verb).c_str());
}

// For a caller that wants a string of its own; the layout is made in appendPassProgress alone.
std::string passProgress(std::uint32_t read, std::uint32_t total, std::uint32_t written) {
    std::string text;
    appendPassProgress(text, read, total, written);
    return text;
}

void appendPassProgress(std::string& text, std::uint32_t read, std::uint32_t total, std::uint32_t written) {
    // Made in place and appended at once: a search shows it for every hit.
    char line[64];
    // p is the next free place in `line`. The fixed pieces take 6 + 1 + 9 + 1 = 17 bytes and three
    // 32-bit numbers at most 10 digits each, so 47 of the 64 bytes are used at most. A longer text
    // here has to be counted against that size.
    char* p = line;
    auto put = [&p](std::string_view piece) {
        std::memcpy(p, piece.data(), piece.size());
        p += piece.size();
    };
    // Both lambdas move the same p, so the order of the calls below is the order of the text.
    auto number = [&p](std::uint32_t value) { p = writeDecimal(p, value); };
    put("Scan: ");
    number(read);
    put("/");
    number(total);
    put("  Print: ");
    number(written);
    put(" ");
    // The length comes from p, so no closing zero byte is needed. What the caller's string already
    // held stays in front.
    text.append(line, static_cast<std::size_t>(p - line));
}

std::string prescan(std::string_view label) { return "データの事前検索 : " + text(label); }

std::string prescanHits(std::uint32_t hits) { return format("  %lu Hit", static_cast<unsigned long>(hits)); }

std::string nothingFound(std::string_view verb) {
    // A search has a phrase of its own; any other verb is put before する, so 削除 gives
    // 削除するデータがありません.
    return (verb == kVerbSearch ? std::string("検索条件に合致する") : text(verb) + "する") + "データがありません";
}

}  // namespace mox::messages
