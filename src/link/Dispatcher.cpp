/*
 * Serves one delivered packet at a time. Serve checks that the conditions are accepted, shows the
 * request in the Command pane, verifies the check value, finds the handler in the table for the
 * packet's transport and frames whatever ExecuteCommand returns. ExecuteCommand is the only place
 * that turns refusals and other exceptions into replies, and it logs their notes. ShowReply is
 * called separately, after the driver has written the reply, and fills the Response pane.
 */
#include "link/Dispatcher.h"

#include <algorithm>
#include <string>
#include <utility>

#include "core/ComponentNames.h"
#include "core/Refusal.h"
#include "link/CheckValue.h"
#include "link/Framing.h"
#include "link/PaneLine.h"
#include "store/EventLog.h"

namespace zub6 {
namespace {

// Answered before anything is shown or the serial line is touched, so an unaccepted module leaves
// both panes and the port buffers alone.
constexpr std::string_view kConditionsReply = "GL!ER99PZUB conditions not accepted. Comms not available~";
constexpr std::string_view kCheckValueError = "GL!ER20";
// An unknown mnemonic on the serial line gets the general refusal, while on TCP it gets a coded
// UnknownCommand reply under the request's own reply mnemonic.
constexpr std::string_view kSerialUnknownCommand = kGeneralRefusal;

// Check digits that are not exactly four hex characters fail here just as a wrong CRC does.
bool CheckValueMatches(std::string_view text, std::string_view check) {
    const auto received = ReadCheckValue(check);
    return received && *received == ComputeCheckValue(text);
}

// The framed reply without its CR, as the Response pane shows it.
std::string WithoutCr(const std::string& framed) { return framed.substr(0, framed.size() - 1); }

// A failure's cause as one line of the event log.
std::string OnOneLine(std::string text) {
    // The command's failure text can span lines; replacing CR and LF with spaces keeps the note on
    // one event-log line.
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return text;
}

// A delivered packet ends in its CR; the text the module works on stops before it.
std::string_view BeforeCr(std::string_view packet) {
    // An empty packet stays empty rather than being cut one character short.
    return packet.empty() ? packet : packet.substr(0, packet.size() - 1);
}

}  // namespace

Dispatcher::Dispatcher(ModuleContext& ctx, SerialPortOperations& serial)
    : Dispatcher(ctx, serial, SerialCommandTable(), TcpCommandTable()) {}

Dispatcher::Dispatcher(ModuleContext& ctx, SerialPortOperations& serial, const CommandTable& serialTable,
                       const CommandTable& tcpTable)
    : ctx_(ctx), serial_(serial), serialTable_(serialTable), tcpTable_(tcpTable) {}

// A text shorter than the mnemonic length yields the whole text as the mnemonic.
std::string ExecuteCommand(ModuleContext& ctx, const CommandHandler& handler, const Request& request) {
    const std::string_view mnemonic = std::string_view(request.text).substr(0, kMnemonicLength);
    std::string reply, note;
    try {
        // A successful reply returns at once and writes no event.
        return handler(ctx, request);
    } catch (const Refusal& refusal) {
        reply = refusal.Reply(ReplyMnemonic(mnemonic));
        note = refusal.Note();
    } catch (const std::exception& failure) {
        reply = kGeneralRefusal;
        note = "Command " + std::string(mnemonic) + " failed: " + OnOneLine(failure.what());
    } catch (...) {
        reply = kGeneralRefusal;
        note = "Command " + std::string(mnemonic) + " failed: unknown failure";
    }
    // A refusal with no note answers without touching the event log.
    if (note.empty()) return reply;
    try {
        // If logging throws, the reply is still returned, so a full or unwritable log cannot stop
        // the link.
        AppendEvent(ctx, EventType::Command, note);
    } catch (...) {}  // the answer goes out whatever becomes of its note
    return reply;
}

Reply Dispatcher::Serve(const Packet& packet) {
    const bool serial = packet.transport == Transport::Serial;
    // Conditions and check-value replies: serial framing on the line, bare (no header) on TCP.
    const ReplyFraming refusalFraming{serial ? ReplyFraming::Kind::Serial : ReplyFraming::Kind::Bare, 0, {}};
    if (!ctx_.panel.conditionsAccepted) return FramedReply(std::string(kConditionsReply), refusalFraming);

    const std::string_view body = BeforeCr(packet.bytes);  // serial: command text and check digits
    if (serial) {
        // Switched off for the whole command; the driver re-enables it only after writing the
        // reply.
        serial_.SetSerialMatcherEnabled(false);
        serial_.DiscardSerialBuffers();
        ctx_.panel.AppendLine(component::Command, std::string(body));
    } else {
        // The header length is clamped to the body so that a truncated packet is never bracketed
        // past its end.
        const std::size_t header = std::min(TcpRequestHeaderLength(TcpPacketMode(packet.bytes)), body.size());
        ctx_.panel.ClearPane(component::Command);
        ctx_.panel.AppendLine(component::Command, BracketedPaneLine(body, header, false) + "[00]");
    }

    const auto& parts = packet.parts;
    // A packet that could not be split is treated like a check-value mismatch.
    if (!parts || !CheckValueMatches(parts->text, parts->check))
        return FramedReply(std::string(kCheckValueError), refusalFraming);
    const std::string_view mnemonic = parts->text.substr(0, kMnemonicLength);
    std::string reply;
    if (const CommandHandler* handler = FindCommand(serial ? serialTable_ : tcpTable_, mnemonic)) {
        // The serial handler gets the whole body including its check digits, while TCP passes only
        // the split text; packetLength counts the full packet with its CR, which the echo
        // command's length check relies on.
        const Request request{std::string(serial ? body : parts->text), packet.bytes.size(), parts->mode,
                              packet.transport};
        reply = ExecuteCommand(ctx_, *handler, request);
    } else {
        reply =
            serial ? std::string(kSerialUnknownCommand) : CodeReply(ReplyMnemonic(mnemonic), ReplyCode::UnknownCommand);
    }
    // Command replies use framing derived from the packet itself, unlike the bare refusal framing
    // used for the gate and the check value.
    return FramedReply(std::move(reply), CommandReplyFraming(packet));
}

void Dispatcher::ShowReply(const Reply& reply) {
    // A framed TCP reply replaces the last one, its header bracketed; the others add a line.
    if (reply.framing.kind == ReplyFraming::Kind::Tcp) {
        ctx_.panel.ClearPane(component::Response);
        ctx_.panel.AppendLine(component::Response,
                              BracketedPaneLine(reply.bytes, ReplyHeaderLength(reply.framing), true));
        return;
    }
    // Serial and bare replies end in a CR, which is dropped before the line is added.
    ctx_.panel.AppendLine(component::Response, WithoutCr(reply.bytes));
}

}  // namespace zub6
