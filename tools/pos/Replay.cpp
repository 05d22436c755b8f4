/*
 * Reads a saved journal of JSON lines into SavedExchange records and replays them against a
 * module, comparing each reply field by field with the saved one. ReadSavedJournal reads the whole
 * file up to a byte bound, splits it on '\n', skips blank lines and hands each line to ReadEntry,
 * which checks every field and stops the whole read at the first bad one. Replay then walks the
 * records in order. It opens one PosClient for each saved TCP connection number on first use, plus
 * one for the serial line. It sends each request with the saved framing and reads the reply before
 * deciding whether to compare. ReplyFields splits both texts so each difference can be named by
 * field number, and the counts of differing and uncompared exchanges decide the result.
 */
#include "pos/Replay.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <fstream>
#include <map>
#include <memory>

#include "core/Hex.h"
#include "pos/PosClient.h"

namespace zub6::pos {
namespace {

// The text as Latin-1 bytes (as the journal writes its texts); empty when a character does not fit.
std::optional<std::string> Latin1(const QString& text) {
    // Each UTF-16 unit is checked first, so an unmappable character becomes an error rather than
    // whatever toLatin1 would turn it into; each half of a surrogate pair is also above 0xFF.
    for (const QChar c : text)
        if (c.unicode() > 0xFF) return std::nullopt;
    const QByteArray bytes = text.toLatin1();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// One line's entry; empty with the field and why in `problem`.
std::optional<SavedExchange> ReadEntry(const QByteArray& line, std::string& problem) {
    QJsonParseError parse{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &parse);
    // A syntax error and valid JSON that is not an object, such as an array or a bare number, get
    // the same message.
    if (parse.error != QJsonParseError::NoError || !document.isObject()) {
        problem = "not a JSON object";
        return std::nullopt;
    }
    const QJsonObject entry = document.object();
    SavedExchange saved;
    const auto fail = [&problem](const char* text) {
        problem = text;
        return std::nullopt;
    };
    const QJsonValue sequence = entry.value("sequence");
    // toInteger(-1) gives -1 for a value that is not whole, so 2.5 fails here as well as -3.
    if (!sequence.isDouble() || sequence.toInteger(-1) < 0) return fail("sequence: must be a whole number");
    saved.sequence = static_cast<std::uint64_t>(sequence.toInteger());
    const QString transport = entry.value("transport").toString();
    // A missing transport reads as empty text and fails this test.
    if (transport != "tcp" && transport != "serial") return fail("transport: must be \"tcp\" or \"serial\"");
    saved.serial = transport == "serial";
    // A missing connection object yields an undefined id, which fails isDouble.
    const QJsonValue connection = entry.value("connection").toObject().value("id");
    if (!connection.isDouble() || connection.toInteger(-1) < 0) return fail("connection.id: must be a whole number");
    saved.connection = static_cast<std::uint64_t>(connection.toInteger());
    if (!entry.value("request").isString()) return fail("request: must be text");
    const auto request = Latin1(entry.value("request").toString());
    if (!request) return fail("request: a character beyond Latin-1");
    saved.request = *request;
    const QJsonValue reply = entry.value("reply");
    // A reply must be present: an absent key is undefined, not null, and fails, while an absent
    // fault below is accepted.
    if (reply.isString()) {
        saved.reply = Latin1(reply.toString());
        if (!saved.reply) return fail("reply: a character beyond Latin-1");
    } else if (!reply.isNull()) {
        return fail("reply: must be text or null");
    }
    const QJsonValue fault = entry.value("fault");
    if (fault.isString())
        saved.fault = fault.toString().toStdString();
    else if (!fault.isNull() && !fault.isUndefined())
        return fail("fault: must be text or null");
    // Serial entries keep mode -1 and no tag; Replay's not-sent rule applies only to TCP entries.
    if (saved.serial) return saved;
    const QJsonValue mode = entry.value("mode");
    // Only an explicit null is accepted here; an absent mode is undefined, fails isDouble and is
    // rejected.
    if (mode.isNull()) return saved;  // the packet did not split: mode -1
    if (!mode.isDouble() || (mode.toInteger(-1) != 0 && mode.toInteger(-1) != 1))
        return fail("mode: must be 0, 1 or null");
    saved.mode = static_cast<int>(mode.toInteger());
    // In mode 0 any tag in the entry is ignored and `tag` stays empty.
    if (saved.mode == 1) {
        const auto tag = FromHex(entry.value("tag").toString().toStdString());
        // A missing tag reads as empty text and cannot pass the four-byte check.
        if (!tag || tag->size() != 4) return fail("tag: must be eight hex digits in mode 1");
        saved.tag.assign(tag->begin(), tag->end());
    }
    return saved;
}

// Text for people: printable characters as they are, the others (and '"', '\') as \xNN.
std::string Quoted(std::string_view text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7F && c != '"' && c != '\\') {
            out.push_back(c);
        } else {
            // Byte 0xE9 gives high digit E and low digit 9, so "\xE9"; a newline gives "\x0A" and
            // '"' gives "\x22".
            out += {'\\', 'x', kDigits[b >> 4], kDigits[b & 0x0F]};
        }
    }
    return out + '"';
}

}  // namespace

// Any failure returns nothing at all, so a partly valid file sends nothing; `error` carries the
// path, and for entry problems the line number too.
std::optional<std::vector<SavedExchange>> ReadSavedJournal(const std::string& path, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = path + ": cannot be read";
        return std::nullopt;
    }
    // One byte beyond the bound tells a file that passes it.
    std::string text(kMaxReplayFileBytes + 1, '\0');
    // A file shorter than the buffer sets eof and fail but not bad, so only bad counts as a read
    // error.
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (file.bad()) {
        error = path + ": cannot be read";
        return std::nullopt;
    }
    text.resize(static_cast<std::size_t>(file.gcount()));
    // A file of exactly kMaxReplayFileBytes passes; one more byte fails.
    if (text.size() > kMaxReplayFileBytes) {
        error = path + ": larger than " + std::to_string(kMaxReplayFileBytes) + " bytes";
        return std::nullopt;
    }
    std::vector<SavedExchange> saved;
    std::size_t lineNumber = 0;
    for (std::size_t at = 0; at < text.size();) {
        // For a last line without '\n', find gives npos, which is clamped to the size; `at` then
        // passes the size and the loop ends. A final '\n' leaves `at` equal to the size, so no
        // empty line follows.
        const std::size_t end = std::min(text.find('\n', at), text.size());
        std::string_view line(text.data() + at, end - at);
        at = end + 1;
        ++lineNumber;
        const std::string where = path + ":" + std::to_string(lineNumber) + ": ";
        // The bound is checked before the '\r' is removed, so it counts a CRLF line's carriage
        // return.
        if (line.size() > kMaxReplayLineBytes) {
            error = where + "longer than " + std::to_string(kMaxReplayLineBytes) + " bytes";
            return std::nullopt;
        }
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Blank lines are skipped but still counted, so reported line numbers match the file.
        if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
        // This is checked before parsing, so the error names the first surplus line.
        if (saved.size() == kMaxReplayExchanges) {
            error = where + "more than " + std::to_string(kMaxReplayExchanges) + " exchanges";
            return std::nullopt;
        }
        std::string problem;
        auto entry = ReadEntry(QByteArray(line.data(), static_cast<qsizetype>(line.size())), problem);
        if (!entry) {
            error = where + problem;
            return std::nullopt;
        }
        entry->line = lineNumber;
        saved.push_back(std::move(*entry));
    }
    return saved;
}

// "SM!QD00A~~B~" gives "SM!QD00", "A", "", "B": the empty value between tildes is a field, and the
// trailing '~' empties `rest` and ends the loop. Text shorter than seven characters is all field
// 0, and empty text gives the single field "".
std::vector<std::string> ReplyFields(std::string_view text) {
    constexpr std::size_t kHead = 7;  // mnemonic and the two status digits
    std::vector<std::string> fields{std::string(text.substr(0, kHead))};
    std::string_view rest = text.substr(std::min(kHead, text.size()));
    while (!rest.empty()) {
        const std::size_t tilde = rest.find('~');
        fields.emplace_back(rest.substr(0, tilde));
        rest = tilde == std::string_view::npos ? std::string_view() : rest.substr(tilde + 1);
    }
    return fields;
}

ReplayResult Replay(const std::vector<SavedExchange>& saved, const ReplayTarget& target, std::ostream& out,
                    std::ostream& err) {
    // Exchanges with the same saved connection number share one live connection, in saved order;
    // every client lives until the function returns.
    std::map<std::uint64_t, std::unique_ptr<PosClient>> connections;  // by the saved connection number
    std::unique_ptr<PosClient> serial;
    std::size_t differences = 0;
    std::size_t notCompared = 0;
    for (const SavedExchange& e : saved) {
        const std::string at = "sequence " + std::to_string(e.sequence) + ": ";
        // No connection is opened for such an entry, and it counts as not compared.
        if (!e.serial && e.mode < 0) {
            out << at << "not sent: the saved packet was not a command (its text could not be read)\n";
            ++notCompared;
            continue;
        }
        // operator[] inserts an empty pointer for a new number, which the block below fills on
        // first use.
        std::unique_ptr<PosClient>& client = e.serial ? serial : connections[e.connection];
        if (!client) {
            std::string error;
            // The TCP mode and tag are not given here; each frame built below carries the saved
            // ones.
            client = e.serial ? PosClient::OpenSerial(*target.serial, target.baud, error)
                              : PosClient::ConnectTcp(target.host, target.port, target.timeoutMs, error);
            if (!client) {
                err << "zub6-pos: " << error << "\n";
                // Replay stops at the first failed open without printing the summary.
                return ReplayResult::NoConnection;
            }
        }
        const bool sent =
            client->SendRaw(e.serial ? FrameSerialCommand(e.request) : FrameTcpCommand(e.request, e.mode, e.tag));
        Outcome got;
        if (sent) {
            got = client->ReadReply(target.timeoutMs);
        } else {
            got.status = Status::TransportError;
            got.error = "sending failed";
        }
        // A faulted exchange's reply was the fault's doing, and nothing sent is nothing to compare.
        if (!e.fault.empty()) {
            out << at << "fault " << e.fault << " in the saved run: reply not compared\n";
            ++notCompared;
            continue;
        }
        if (!e.reply) {
            out << at << "no reply in the saved run: not compared\n";
            ++notCompared;
            continue;
        }
        // A missing reply counts as one difference.
        if (got.status == Status::Timeout || got.status == Status::TransportError) {
            out << at << "reply: saved " << Quoted(*e.reply) << ", got none (" << got.error << ")\n";
            ++differences;
            continue;
        }
        bool same = true;
        // A bad check value is reported, but the fields are still compared; the exchange counts
        // once however many fields differ.
        if (got.status == Status::BadReply) {
            out << at << "check value: " << got.error << "\n";
            same = false;
        }
        const auto was = ReplyFields(*e.reply);
        const auto is = ReplyFields(got.reply.text);
        // The longer list sets the bound, and a side without the field prints "nothing": a saved
        // "SM!QD00A~B" against "SM!QD00A" reports field 2: saved "B", got nothing. An ignored
        // number is skipped even when only one side has it.
        for (std::size_t i = 0; i < std::max(was.size(), is.size()); ++i) {
            const bool inWas = i < was.size();
            const bool inIs = i < is.size();
            if (target.ignore.count(i) != 0 || (inWas && inIs && was[i] == is[i])) continue;
            out << at << "field " << i << ": saved " << (inWas ? Quoted(was[i]) : "nothing") << ", got "
                << (inIs ? Quoted(is[i]) : "nothing") << "\n";
            same = false;
        }
        if (!same) ++differences;
    }
    // Only clients actually opened are counted; a failed open has already returned.
    const std::size_t used = connections.size() + (serial ? 1 : 0);
    out << "replayed " << saved.size() << " exchanges on " << used << (used == 1 ? " connection: " : " connections: ")
        << differences << " with differences, " << notCompared << " not compared\n";
    // Uncompared exchanges do not prevent Same.
    return differences == 0 ? ReplayResult::Same : ReplayResult::Different;
}

}  // namespace zub6::pos
