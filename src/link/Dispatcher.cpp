#include "link/Dispatcher.h"

#include <algorithm>
#include <string>

#include "core/ComponentNames.h"
#include "core/Refusal.h"
#include "link/CheckValue.h"
#include "link/Framing.h"
#include "link/PaneLine.h"
#include "store/EventLog.h"

namespace zub6 {
namespace {

constexpr std::string_view kConditionsReply = "GL!ER99PZUB conditions not accepted. Comms not available~";
constexpr std::string_view kCheckValueError = "GL!ER20";
constexpr std::string_view kSerialUnknownCommand = kGeneralRefusal;

bool CheckValueMatches(std::string_view text, std::string_view check) {
    const auto received = ReadCheckValue(check);
    return received && *received == ComputeCheckValue(text);
}

// The framed reply without its CR, as the Response pane shows it.
std::string WithoutCr(const std::string& framed) { return framed.substr(0, framed.size() - 1); }

// A failure's cause as one line of the event log.
std::string OnOneLine(std::string text) {
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return text;
}

// A delivered packet ends in its CR; the text the module works on stops before it.
std::string_view BeforeCr(std::string_view packet) {
    return packet.empty() ? packet : packet.substr(0, packet.size() - 1);
}

}  // namespace

Dispatcher::Dispatcher(ModuleContext& ctx, SerialPortOperations& serial)
    : Dispatcher(ctx, serial, SerialCommandTable(), TcpCommandTable()) {}

Dispatcher::Dispatcher(ModuleContext& ctx, SerialPortOperations& serial, const CommandTable& serialTable,
                       const CommandTable& tcpTable)
    : ctx_(ctx), serial_(serial), serialTable_(serialTable), tcpTable_(tcpTable) {}

std::string ExecuteCommand(ModuleContext& ctx, const CommandHandler& handler, const Request& request) {
    const std::string_view mnemonic = std::string_view(request.text).substr(0, kMnemonicLength);
    std::string reply, note;
    try {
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
    if (note.empty()) return reply;
    try {
        AppendEvent(ctx, EventType::Command, note);
    } catch (...) {}  // the answer goes out whatever becomes of its note
    return reply;
}

void Dispatcher::ServeSerialPacket(std::string_view packet) {
    if (!ctx_.panel.conditionsAccepted) {
        SendSerialReply(kConditionsReply);
        return;
    }
    serial_.SetSerialMatcherEnabled(false);
    const std::string text(BeforeCr(packet));  // command text and check digits
    serial_.DiscardSerialBuffers();
    ctx_.panel.AppendLine(component::Command, text);

    const auto parts = SplitSerialPacket(packet);
    if (!parts || !CheckValueMatches(parts->text, parts->check)) {
        SendSerialReply(kCheckValueError);
        return;
    }
    const std::string_view mnemonic = parts->text.substr(0, kMnemonicLength);
    const CommandHandler* handler = FindCommand(serialTable_, mnemonic);
    if (!handler) {
        SendSerialReply(kSerialUnknownCommand);
        return;
    }
    const Request request{text, packet.size(), 0, Transport::Serial};
    SendSerialReply(ExecuteCommand(ctx_, *handler, request));
}

void Dispatcher::SendSerialReply(std::string_view reply) {
    const std::string framed = FrameSerialReply(reply);
    ctx_.panel.AppendLine(component::Response, WithoutCr(framed));
    serial_.SendSerial(framed);
    serial_.SetSerialMatcherEnabled(true);
}

void Dispatcher::ServeTcpPacket(std::string_view packet, const std::function<void(std::string_view)>& send) {
    if (!ctx_.panel.conditionsAccepted) {
        SendBareReply(kConditionsReply, send);
        return;
    }
    const std::string_view body = BeforeCr(packet);
    const std::size_t header = std::min(TcpRequestHeaderLength(TcpPacketMode(packet)), body.size());
    ctx_.panel.ClearPane(component::Command);
    ctx_.panel.AppendLine(component::Command, BracketedPaneLine(body, header, false) + "[00]");

    const auto parts = SplitTcpPacket(packet);
    if (!parts || !CheckValueMatches(parts->text, parts->check)) {
        SendBareReply(kCheckValueError, send);
        return;
    }
    const std::string_view mnemonic = parts->text.substr(0, kMnemonicLength);
    std::string reply;
    if (const CommandHandler* handler = FindCommand(tcpTable_, mnemonic)) {
        const Request request{std::string(parts->text), packet.size(), parts->mode, Transport::Tcp};
        reply = ExecuteCommand(ctx_, *handler, request);
    } else {
        reply = CodeReply(ReplyMnemonic(mnemonic), ReplyCode::UnknownCommand);
    }
    const std::string bytes = FrameTcpReply(reply, parts->mode, parts->tag);
    send(bytes);
    ctx_.panel.ClearPane(component::Response);
    ctx_.panel.AppendLine(component::Response, BracketedPaneLine(bytes, parts->mode == 1 ? 12 : 8, true));
}

void Dispatcher::SendBareReply(std::string_view reply, const std::function<void(std::string_view)>& send) {
    const std::string framed = FrameBareReply(reply);
    ctx_.panel.AppendLine(component::Response, WithoutCr(framed));
    send(framed);
}

}  // namespace zub6
