// The front without a window: its flags, what applying them stores, and what it prints.
#include <gtest/gtest.h>

#include <QTcpServer>

#include <sstream>

#include "InProcessModule.h"
#include "core/ComponentNames.h"
#include "store/FactoryDefaults.h"
#include "support/ModuleProcess.h"
#include "ui/HeadlessFront.h"
#include "ui/HeadlessOptions.h"
#include "ui/StartUp.h"

namespace zub6::test {
namespace {

// Wraps ParseHeadlessOptions so a test can pass a braced list; the result holds either the parsed
// options or the text of the refusal.
std::variant<HeadlessOptions, std::string> Parse(std::vector<std::string> args) { return ParseHeadlessOptions(args); }

TEST(HeadlessFlags, AreParsedOrRefusedWithAReason) {
    // Both the "--flag value" and "--flag=value" spellings appear in one call, and all must be
    // accepted together; "--mode ephemeral" lands as choices.deterministic false, and on/off words
    // become booleans.
    const auto ok =
        Parse({"--accept-conditions", "--protocol", "serial", "--serial-port=/tmp/line-a", "--tcp-port", "5200",
               "--mode", "ephemeral", "--module-type", "manufacturing", "--fix-rnd=off", "--enforce-speed-limit", "on",
               "--listen-address", "127.0.0.1", "--dir", "/tmp", "--control-port=0", "--control-idle-timeout=5"});
    ASSERT_TRUE(std::holds_alternative<HeadlessOptions>(ok)) << std::get<std::string>(ok);
    const auto& o = std::get<HeadlessOptions>(ok);
    EXPECT_EQ(o.acceptConditions, true);
    EXPECT_EQ(o.transport, Transport::Serial);
    EXPECT_EQ(o.serialPort, "/tmp/line-a");
    EXPECT_EQ(o.tcpPort, "5200");
    EXPECT_EQ(o.choices.deterministic, false);
    EXPECT_EQ(o.choices.moduleType, ModuleType::Manufacturing);
    EXPECT_EQ(o.choices.fixRnd, false);
    EXPECT_EQ(o.choices.enforceSpeedLimit, true);
    EXPECT_EQ(o.listenAddress, "127.0.0.1");
    EXPECT_EQ(o.directory, "/tmp");
    // Nothing in the arguments sets kenCheck, so it stays without a value.
    EXPECT_FALSE(o.choices.kenCheck.has_value());
    EXPECT_EQ(o.controlIdleSeconds, 5u);

    // Each list is parsed on its own: TCP ports 65536, -1 and +80, a flag missing its value,
    // serial ports "0" and "ab", unknown protocol and mode words, "yes" for an on/off flag, a
    // value given to --headless, an empty address, an unknown flag, and idle timeouts 0, 3601 and
    // +5.
    const std::vector<std::vector<std::string>> refused = {
        {"--tcp-port", "65536"},
        {"--tcp-port", "-1"},
        {"--tcp-port", "+80"},
        {"--tcp-port"},
        {"--serial-port", "0"},
        {"--serial-port", "ab"},
        {"--protocol", "udp"},
        {"--mode", "both"},
        {"--fix-rnd", "yes"},
        {"--headless=1"},
        {"--listen-address="},
        {"--frobnicate"},
        {"--control-idle-timeout", "0"},
        {"--control-idle-timeout", "3601"},
        {"--control-idle-timeout", "+5"},
    };
    for (const auto& args : refused) {
        // Only the kind of result is checked here; args[0] in the failure message tells which case
        // was accepted.
        EXPECT_TRUE(std::holds_alternative<std::string>(Parse(args))) << args[0];
    }
    // The control plane's settings without its port: refused, naming the flag.
    for (const auto& args : std::vector<std::vector<std::string>>{{"--control-address", "::1"},
                                                                  {"--control-token", "s3cret"},
                                                                  {"--journal-size", "50"},
                                                                  {"--control-idle-timeout", "5"}}) {
        // Each control-plane setting given without --control-port is refused with a reason that
        // starts with the flag's name and "needs --control-port"; rfind from position 0 returning
        // 0 acts as a starts-with check.
        const auto parsed = Parse(args);
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << args[0];
        EXPECT_EQ(std::get<std::string>(parsed).rfind(args[0] + " needs --control-port", 0), 0u)
            << std::get<std::string>(parsed);
        // The same arguments with "--control-port 0" appended must then be accepted, so the
        // missing port was the only reason for the refusal.
        auto withPort = args;
        withPort.insert(withPort.end(), {"--control-port", "0"});
        EXPECT_TRUE(std::holds_alternative<HeadlessOptions>(Parse(withPort))) << args[0];
    }
    EXPECT_NE(HeadlessUsage().find("--accept-conditions"), std::string::npos);
}

// The token from a file (a mounted secret), so that it is not on the command line for every process to see.
TEST(HeadlessFlags, TheControlTokenIsReadFromAFile) {
    TempDir dir;
    // Writes the text into a named file in the temporary folder and returns its path, so each
    // file's content can be built inside the argument list.
    const auto file = [&dir](const std::string& name, const std::string& text) {
        WriteFile(dir.File(name), text);
        return dir.File(name);
    };
    const auto parsed = Parse({"--control-port", "0", "--control-token-file", file("token", "s3cret\n")});
    ASSERT_TRUE(std::holds_alternative<HeadlessOptions>(parsed)) << std::get<std::string>(parsed);
    // The file's trailing newline is not part of the token.
    EXPECT_EQ(std::get<HeadlessOptions>(parsed).controlToken, "s3cret");

    struct Refused {
        std::vector<std::string> args;
        std::string reason;
    };
    // Each case pairs the arguments with a phrase the refusal must contain: a missing file, a file
    // holding only a newline, 5000 bytes against the 4096-byte limit, two lines, and a token file
    // given together with --control-token.
    const std::vector<Refused> refused = {
        {{"--control-token-file", dir.File("missing")}, "cannot be read"},
        {{"--control-token-file", file("empty", "\n")}, "holds no token"},
        {{"--control-token-file", file("big", std::string(5000, 'a'))}, "at most 4096 bytes"},
        {{"--control-token-file", file("two", "a\nb\n")}, "one line"},
        {{"--control-token-file", file("ok", "t"), "--control-token", "t"}, "not both"},
    };
    for (const auto& r : refused) {
        auto args = r.args;
        // --control-port is appended so that the refusal comes from the token file and not from
        // the missing-port rule checked in the test above.
        args.insert(args.end(), {"--control-port", "0"});
        const auto result = Parse(args);
        ASSERT_TRUE(std::holds_alternative<std::string>(result)) << r.reason;
        EXPECT_NE(std::get<std::string>(result).find(r.reason), std::string::npos) << std::get<std::string>(result);
        // No refusal message may contain the token text used above.
        EXPECT_EQ(std::get<std::string>(result).find("s3cret"), std::string::npos);
    }
}

TEST(HeadlessFlags, StoreWhatTheWindowsActionsStoreAndMoveTheListenerAtOnce) {
    InProcessModule module;
    ASSERT_TRUE(EnsureSettingsFiles(module.m.ctx));
    const std::uint16_t first = e2e::FreeTcpPort();
    module.Configure("SETUP", "SMTYPE", "TSM500");
    module.Configure("SETUP", "TCPPORT", std::to_string(first));
    // The module is already serving over TCP on the first port before any flag is applied.
    ASSERT_TRUE(RunStartUp(module.m.ctx, module.link));

    const std::uint16_t second = e2e::FreeTcpPort();
    const auto parsed = Parse({"--accept-conditions", "--mode", "ephemeral", "--enforce-speed-limit", "on",
                               "--tcp-port", std::to_string(second), "--use-rtc-window", "on", "--module-type",
                               "manufacturing", "--allow-out-of-sequence", "on"});
    // The actions run against a running module, so stored values and live panel and link state are
    // checked below.
    EXPECT_TRUE(ApplyOperatorActions(std::get<HeadlessOptions>(parsed), module.m.ctx, module.link));

    const Panel& panel = module.m.panel;
    EXPECT_EQ(module.Config("CONDITIONS", "ACCEPTED"), "YES");
    EXPECT_EQ(module.Config("KAS", "MODE"), "Ephemeral");
    EXPECT_EQ(panel.Text(component::MIDLabel), "SMID = 81000006");
    EXPECT_EQ(module.Config("SPEEDLIMIT", "ENFORCESPEEDLIMIT"), "ON");
    EXPECT_TRUE(panel.options.enforceSpeedLimit);
    // The new port is stored and the listener has already moved to it, answering a status request
    // there without a restart.
    EXPECT_EQ(module.Config("SETUP", "TCPPORT"), std::to_string(second));
    EXPECT_EQ(module.qt.TcpListeningPort(), second);
    EXPECT_EQ(AskOverTcp(second, "GL?RS"), "GL!RS00");
    EXPECT_TRUE(panel.options.useRtcWindow);
    EXPECT_EQ(panel.options.moduleType, ModuleType::Manufacturing);
    EXPECT_TRUE(panel.options.allowOutOfSequence);
    // Options named by no flag are expected as shown: allowInvalidTimeStamp false and fixRnd true.
    EXPECT_FALSE(panel.options.allowInvalidTimeStamp);
    EXPECT_TRUE(panel.options.fixRnd);

    // A second application withdraws the conditions and switches the mode back; the listener stays
    // on the second port but now answers with the conditions error instead of a status.
    EXPECT_TRUE(
        ApplyOperatorActions(std::get<HeadlessOptions>(Parse({"--withdraw-conditions", "--mode", "deterministic"})),
                             module.m.ctx, module.link));
    EXPECT_EQ(module.Config("CONDITIONS", "ACCEPTED"), "NO");
    EXPECT_EQ(module.Config("KAS", "MODE"), "Deterministic");
    EXPECT_EQ(AskOverTcp(second, "GL?RS"), "GL!ER99PZUB conditions not accepted. Comms not available~");
}

// Started with flags, the link opens once, where the stored settings and the flags put it: a stored port
// that the flags move away from is never listened on (here it is taken, so trying it would be reported).
TEST(HeadlessFlags, TheLinkOpensOnceWhereTheFlagsPutIt) {
    InProcessModule module;
    ASSERT_TRUE(EnsureSettingsFiles(module.m.ctx));
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::Any, 0));
    module.Configure("SETUP", "SMTYPE", "TSM500");
    // The stored port is held by another server, so any attempt to listen there would leave a
    // dialog message behind.
    module.Configure("SETUP", "TCPPORT", std::to_string(taken.serverPort()));

    const std::uint16_t port = e2e::FreeTcpPort();
    const auto parsed = Parse({"--accept-conditions", "--protocol", "tcp", "--tcp-port", std::to_string(port)});
    EXPECT_EQ(StartWithFlags(std::get<HeadlessOptions>(parsed), module.m.ctx, module.link), StartOutcome::Serving);
    // No message shows that the stored, taken port was never tried: StartWithFlags applied the
    // flag's port before opening the link.
    EXPECT_EQ(module.m.dialogs.messages, std::vector<std::string>{});
    EXPECT_EQ(module.qt.TcpListeningPort(), port);
    EXPECT_EQ(module.Config("SETUP", "TCPPORT"), std::to_string(port));
    EXPECT_EQ(AskOverTcp(port, "GL?RS"), "GL!RS00");
}

// A flag whose action cannot read its file stops the start as one whose setting cannot be stored: the
// file is named, the mode stays as stored and shown, and the link never opens on the port it would use.
TEST(HeadlessFlags, AFlagWhoseFileCannotBeReadStopsTheStartBeforeTheLinkOpens) {
    InProcessModule module;
    ASSERT_TRUE(EnsureSettingsFiles(module.m.ctx));
    const std::uint16_t port = e2e::FreeTcpPort();
    module.Configure("SETUP", "SMTYPE", "TSM500");
    module.Configure("SETUP", "TCPPORT", std::to_string(port));
    module.Configure("KAS", "MODE", "Deterministic");
    // The mode switch to ephemeral must read this file, so making it unreadable makes that flag's
    // action fail.
    const std::string& ephemeral = module.m.ctx.paths.ephemeral;
    const auto parsed = Parse({"--mode", "ephemeral"});
    {
        // UnreadableFile puts a folder where the file was for this scope only, which gives the "Is
        // a directory" error below.
        const UnreadableFile folder(ephemeral);
        EXPECT_EQ(StartWithFlags(std::get<HeadlessOptions>(parsed), module.m.ctx, module.link),
                  StartOutcome::FlagNotStored);
    }
    EXPECT_EQ(module.m.dialogs.messages,
              std::vector<std::string>{"Could not read " + ephemeral + " (cannot read it: Is a directory)."});
    // The mode keeps its stored value both in the settings file and on the panel.
    EXPECT_EQ(module.Config("KAS", "MODE"), "Deterministic");
    EXPECT_TRUE(module.m.panel.options.deterministic);
    EXPECT_FALSE(module.qt.TcpIsListening());
    QTcpServer free;
    // Listening on the same port succeeding proves the module never bound it.
    EXPECT_TRUE(free.listen(QHostAddress::Any, port)) << "the held port was opened";
}

TEST(HeadlessOutput, ControlBytesAreShownAsHex) {
    EXPECT_EQ(PrintableLine("GL!RS00B271"), "GL!RS00B271");
    // Printable characters, including ']' and '~', pass through, while each other byte is written
    // as two upper-case hex digits in brackets; the explicit length of 11 keeps the embedded zero
    // byte in the string.
    EXPECT_EQ(PrintableLine(std::string("\x1B]0;x\a\r\n\x00\xED~", 11)), "[1B]]0;x[07][0D][0A][00][ED]~");
}

TEST(HeadlessOutput, PaneLinesArePrintedAsTheyAppearAndLogEventsOnceStarted) {
    Panel panel;
    std::ostringstream out;
    PanelPrinter printer(panel, out);
    panel.AppendLine(component::Command, "GL?RSCEEF");
    panel.AppendLine(component::Response, "GL!RS00B271");
    panel.AppendLine(component::Command, "SM?QDCF9E");
    // Clearing a pane prints nothing, and the next line is printed as given, its bracketed text
    // included.
    panel.ClearPane(component::Command);
    panel.AppendLine(component::Command, "[ED]GL?RS");
    panel.logView.SetRowCount(2);
    panel.logView.SetCell(1, 1, "20250131T142530Z");
    panel.logView.SetCell(1, 2, "51");
    panel.logView.SetCell(1, 3, "loaded");
    // A grid change before StartLogging is not printed, so the row's first "loaded" value never
    // shows up.
    panel.Changed(component::LogGrid);  // a load at start-up: not an event
    printer.StartLogging();
    // After StartLogging a grid change prints row 1's three cells joined by spaces, after "Log: ".
    panel.logView.SetCell(1, 3, "Transaction counter increment not supported");
    panel.Changed(component::LogGrid);
    EXPECT_EQ(out.str(),
              "Command: GL?RSCEEF\n"
              "Response: GL!RS00B271\n"
              "Command: SM?QDCF9E\n"
              "Command: [ED]GL?RS\n"
              "Log: 20250131T142530Z 51 Transaction counter increment not supported\n");
}

}  // namespace
}  // namespace zub6::test
