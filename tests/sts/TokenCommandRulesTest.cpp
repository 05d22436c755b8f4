// The field rules and reply codes of the token commands, with their lasting effects (transaction
// counter, STATE = "PENDING"), and bad input that must get a reply code.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#include "TokenCommandFixture.h"
#include "core/DateTime.h"
#include "store/Registers.h"

namespace zub6::sts::test {
namespace {

// An 18-digit meter number. The rows below refuse 17 or 19 digits, or a letter, with 61.
constexpr const char* kMeter18 = "600727000000000009";

// A TID (six hex digits) that lies `days` from the fixture's clock, counted from base year 2014.
std::string TidDaysFromNow(const DateTime& now, int days) {
    // Minutes from 2014-01-01 to the clock's time, plus days × 1440, so 3 days adds 4320. The
    // division floors away the clock's seconds, so the TID can lie up to 59 seconds short of now
    // plus the days.
    const std::int64_t minutes =
        (SerialSeconds(now) - SerialSeconds(DateTime{2014, 1, 1, 0, 0, 0})) / 60 + std::int64_t{days} * 1440;
    char buf[8];
    // Six uppercase hex digits, the width the TID field requires.
    std::snprintf(buf, sizeof buf, "%06X", static_cast<unsigned>(minutes));
    return buf;
}

// One row of a rule table: the state to set up, the command and its link, and the expected reply,
// counter change and PENDING register.
struct Rule {
    const char* what;
    std::function<void(ModuleContext&)> setup;
    // Some field rules and checks differ between TCP and serial, so each row names its link.
    Transport transport;
    std::string text;
    std::string reply;        // exact reply, or the head of a success reply ("SM!VC00P")
    int counterDrop = 0;      // how much the transaction counter goes down
    int pendingRegister = 0;  // register whose STATE becomes "PENDING"
};

std::string VC(std::initializer_list<std::string> f) { return Command("SM?VC", f); }

// Adds Check, which runs a table of rows against the same module, each row from a fresh state.
class TokenCommandRules : public TokenCommandFixture {
protected:
    void Check(const std::vector<Rule>& rules) {
        for (const auto& r : rules) {
            // SCOPED_TRACE adds the row's label to every failure reported inside this iteration.
            SCOPED_TRACE(r.what);
            // Every row starts from the factory values and the default options.
            ASSERT_TRUE(WriteFactoryDefaults(m.ctx.paths, m.ctx.paths.registers));
            ASSERT_TRUE(WriteFactoryDefaults(m.ctx.paths, m.ctx.paths.config));
            // Options and the RTC window are reset too, since setups such as rtc() and
            // manufacturing change them.
            m.panel.options = Options{};
            m.panel.rtcWindow = 7;
            if (r.setup) r.setup(m.ctx);
            // The counter is read as a number before and after the send, and the difference must
            // equal counterDrop.
            const long long before = std::stoll(Counter());
            const std::string reply = Send(r.text, r.transport);
            // Expectations ending in a type letter ("SM!VC00P") are the head of a success reply;
            // anything else is exact.
            const bool successHead = !r.reply.empty() && (r.reply.back() == 'P' || r.reply.back() == 'N');
            if (successHead)
                EXPECT_EQ(reply.substr(0, r.reply.size()), r.reply) << reply;
            else
                EXPECT_EQ(reply, r.reply);
            EXPECT_EQ(before - std::stoll(Counter()), r.counterDrop);
            // Registers 1 to 13 all read ACTIVE after the reset, so any other state must come from
            // the command. Only pendingRegister may read PENDING.
            for (int n = 1; n <= 13; ++n)
                EXPECT_EQ(Reg(n, "STATE"), n == r.pendingRegister ? "PENDING" : "ACTIVE") << "register " << n;
        }
    }
};

const auto kTcp = Transport::Tcp;
const auto kSerial = Transport::Serial;

// Setups of a row.
std::function<void(ModuleContext&)> set(int n, const char* key, std::string value) {
    // The lambda captures by copy, because the setup runs later, inside Check, after this call has
    // returned.
    return [=](ModuleContext& c) { EXPECT_TRUE(WriteIniValue(c.paths.registers, RegisterSection(n), key, value)); };
}
// Runs a, then b, to set two bad inputs in one row.
std::function<void(ModuleContext&)> both(std::function<void(ModuleContext&)> a, std::function<void(ModuleContext&)> b) {
    return [=](ModuleContext& c) {
        a(c);
        b(c);
    };
}
// Under a manufacturing module, KT 2 credit tokens are refused with 21 and the manufacturing
// commands are allowed.
void manufacturing(ModuleContext& c) { c.panel.options.moduleType = ModuleType::Manufacturing; }
// Turns the RTC window option on and sets its width in days. Check resets both before the next
// row.
std::function<void(ModuleContext&)> rtc(int window) {
    return [=](ModuleContext& c) {
        c.panel.options.useRtcWindow = true;
        c.panel.rtcWindow = window;
    };
}

// The counter column places each check relative to the counter step. A bad register field, empty
// VK, IUT, ACT or module type check refuses with the counter untouched. Every field after those
// (meter, tariff, algorithm, carrier, key type, subclass, amount, TID, KEN, RTC window, DKGA, VK
// digits, SGC) is refused after one count is spent. A command cut after the register still spends
// a count, while one with no fields does not.
TEST_F(TokenCommandRules, CreditToken) {
    const DateTime now = m.clock.Now();
    // A TID 9 days off lies outside a 7-day window. One 8 days off, floored to just under, is
    // accepted by it. 3 days lies inside, and 0 days is the clock's own minute.
    const std::string far = TidDaysFromNow(now, 9), justInside = TidDaysFromNow(now, 8), near = TidDaysFromNow(now, 3),
                      here = TidDaysFromNow(now, 0);
    // IUT passed (41) or ACT ahead (43) marks the register PENDING, and a register already PENDING
    // still serves and stays so. Algorithm "7" is accepted without its leading zero, and a last
    // field without "~", typed H, still succeeds. A KT 3 register ignores the meter but refuses
    // carrier 02. The amount is four hex digits for subclass 0 and six for subclass 4. Subclass 15
    // passes, but 16 does not fit four bits. Window 0 on TCP admits only the current TID, yet on
    // serial it lets a TID 3 days off through.
    const std::vector<Rule> rules = {
        {"success", {}, kTcp, VC({"01", kMeter18, "01", "07", "01", "00", "0100", "000001"}), "SM!VC00P", 1},
        {"register of three digits",
         {},
         kTcp,
         VC({"001", kMeter18, "01", "07", "01", "00", "0100", "000001"}),
         "SM!VC61"},
        {"register that does not exist",
         {},
         kTcp,
         VC({"99", kMeter18, "01", "07", "01", "00", "0100", "000001"}),
         "SM!VC61"},
        {"register not a number", {}, kTcp, VC({"A1", kMeter18, "01", "07", "01", "00", "0100", "000001"}), "SM!VC61"},
        {"empty register field", {}, kTcp, VC({"", kMeter18, "01", "07", "01", "00", "0100", "000001"}), "SM!VC61"},
        {"empty VK", set(5, "VK", ""), kTcp, VC({"05", kMeter18, "01", "07", "01", "00", "0100", "000001"}), "SM!VC04"},
        {"IUT passed", set(2, "IUT", "20250131T142529Z"), kTcp,
         VC({"02", kMeter18, "01", "07", "01", "00", "0100", "000001"}), "SM!VC41", 0, 2},
        {"ACT ahead", set(3, "ACT", "20250131T142531Z"), kTcp,
         VC({"03", kMeter18, "01", "07", "01", "00", "0100", "000001"}), "SM!VC43", 0, 3},
        {"IUT not a time", set(3, "IUT", "2099XX01T000000Z"), kTcp,
         VC({"03", kMeter18, "01", "07", "01", "00", "0100", "000001"}), "SM!VC61"},
        {"PENDING register serves again", set(4, "STATE", "PENDING"), kTcp,
         VC({"04", kMeter18, "01", "07", "01", "00", "0100", "000001"}), "SM!VC00P", 1, 4},
        {"manufacturing module, KT 2", manufacturing, kTcp,
         VC({"01", kMeter18, "01", "07", "01", "00", "0100", "000001"}), "SM!VC21"},
        {"vending module, KT 0", set(1, "KT", "0"), kTcp,
         VC({"01", kMeter18, "01", "07", "01", "00", "0100", "000001"}), "SM!VC21"},
        {"meter 16 digits after the first",
         {},
         kTcp,
         VC({"01", "60072700000000009", "01", "07", "01", "00", "0100", "000001"}),
         "SM!VC61",
         1},
        {"meter 18 digits after the first",
         {},
         kTcp,
         VC({"01", "6007270000000000090", "01", "07", "01", "00", "0100", "000001"}),
         "SM!VC61",
         1},
        {"meter not digits",
         {},
         kTcp,
         VC({"01", "60072700000000000X", "01", "07", "01", "00", "0100", "000001"}),
         "SM!VC61",
         1},
        {"tariff of three digits",
         {},
         kTcp,
         VC({"01", kMeter18, "100", "07", "01", "00", "0100", "000001"}),
         "SM!VC61",
         1},
        {"algorithm 09", {}, kTcp, VC({"01", kMeter18, "01", "09", "01", "00", "0100", "000001"}), "SM!VC63", 1},
        {"algorithm 7", {}, kTcp, VC({"01", kMeter18, "01", "7", "01", "00", "0100", "000001"}), "SM!VC00P", 1},
        {"carrier of three digits",
         {},
         kTcp,
         VC({"01", kMeter18, "01", "07", "001", "00", "0100", "000001"}),
         "SM!VC61",
         1},
        {"KT 1 register", {}, kTcp, VC({"10", kMeter18, "01", "07", "01", "00", "0100", "000001"}), "SM!VC05", 1},
        {"KT 3 register ignores the meter",
         {},
         kTcp,
         VC({"11", "XXXXXXXXXXXXXXXXXX", "01", "07", "01", "00", "0100", "000001"}),
         "SM!VC00P",
         1},
        {"KT 3 register with carrier 02",
         {},
         kTcp,
         VC({"11", kMeter18, "01", "07", "02", "00", "0100", "000001"}),
         "SM!VC05",
         1},
        {"subclass of three digits",
         {},
         kTcp,
         VC({"01", kMeter18, "01", "07", "01", "000", "0100", "000001"}),
         "SM!VC61",
         1},
        // The token carries four bits of subclass: above 15 is refused (after the counter step, as any field).
        {"subclass 15", {}, kTcp, VC({"01", kMeter18, "01", "07", "01", "15", "100000", "000001"}), "SM!VC00P", 1},
        {"subclass 16", {}, kTcp, VC({"01", kMeter18, "01", "07", "01", "16", "100000", "000001"}), "SM!VC63", 1},
        {"subclass 99", {}, kTcp, VC({"01", kMeter18, "01", "07", "01", "99", "100000", "000001"}), "SM!VC63", 1},
        {"amount of three digits",
         {},
         kTcp,
         VC({"01", kMeter18, "01", "07", "01", "00", "100", "000001"}),
         "SM!VC63",
         1},
        {"amount of five digits, subclass 0",
         {},
         kTcp,
         VC({"01", kMeter18, "01", "07", "01", "00", "10000", "000001"}),
         "SM!VC61",
         1},
        {"amount of five digits, subclass 4",
         {},
         kTcp,
         VC({"01", kMeter18, "01", "07", "01", "04", "10000", "000001"}),
         "SM!VC63",
         1},
        {"amount of six digits, subclass 4",
         {},
         kTcp,
         VC({"01", kMeter18, "01", "07", "01", "04", "100000", "000001"}),
         "SM!VC00P",
         1},
        {"amount not hex", {}, kTcp, VC({"01", kMeter18, "01", "07", "01", "00", "01G0", "000001"}), "SM!VC61", 1},
        {"empty amount", {}, kTcp, VC({"01", kMeter18, "01", "07", "01", "00", "", "000001"}), "SM!VC61", 1},
        {"TID of seven digits",
         {},
         kTcp,
         VC({"01", kMeter18, "01", "07", "01", "00", "0100", "0000001"}),
         "SM!VC61",
         1},
        {"TID at KEN", {}, kTcp, VC({"07", kMeter18, "01", "07", "01", "00", "0100", "550000"}), "SM!VC41", 1},
        {"TID at KEN, check cleared", [](ModuleContext& c) { c.panel.options.kenCheck = false; }, kTcp,
         VC({"07", kMeter18, "01", "07", "01", "00", "0100", "550000"}), "SM!VC00P", 1},
        {"TID 9 days off, window 7", rtc(7), kTcp, VC({"01", kMeter18, "01", "07", "01", "00", "0100", far}), "SM!VC44",
         1},
        {"TID 7 days 23:59:30 off, window 7", rtc(7), kTcp,
         VC({"01", kMeter18, "01", "07", "01", "00", "0100", justInside}), "SM!VC00P", 1},
        {"TID 9 days back, window 7", rtc(7), kSerial,
         VC({"01", kMeter18, "01", "07", "01", "00", "0100", TidDaysFromNow(now, -9)}), "SM!VC44", 1},
        {"TID 3 days off, window 7", rtc(7), kTcp, VC({"01", kMeter18, "01", "07", "01", "00", "0100", near}),
         "SM!VC00P", 1},
        {"TID 3 days off, window 0 on TCP", rtc(0), kTcp, VC({"01", kMeter18, "01", "07", "01", "00", "0100", near}),
         "SM!VC44", 1},
        {"TID now, window 0 on TCP", rtc(0), kTcp, VC({"01", kMeter18, "01", "07", "01", "00", "0100", here}),
         "SM!VC00P", 1},
        {"TID 3 days off, window 0 on serial", rtc(0), kSerial,
         VC({"01", kMeter18, "01", "07", "01", "00", "0100", near}), "SM!VC00P", 1},
        {"TID 9 days off, window unticked",
         {},
         kTcp,
         VC({"01", kMeter18, "01", "07", "01", "00", "0100", far}),
         "SM!VC00P",
         1},
        {"DKGA 3", set(1, "DKGA", "03"), kTcp, VC({"01", kMeter18, "01", "07", "01", "00", "0100", "000001"}),
         "SM!VC63", 1},
        {"DKGA not a number", set(1, "DKGA", "X4"), kTcp,
         VC({"01", kMeter18, "01", "07", "01", "00", "0100", "000001"}), "SM!VC61", 1},
        {"VK not hex", set(1, "VK", "5D5D5D5D5D5D5D5Z3C3C3C3C3C3C3C3C9E8D7C6B"), kTcp,
         VC({"01", kMeter18, "01", "07", "01", "00", "0100", "000001"}), "SM!VC63", 1},
        {"SGC of five digits", set(1, "SGC", "20145"), kTcp,
         VC({"01", kMeter18, "01", "07", "01", "00", "0100", "000001"}), "SM!VC61", 1},
        {"truncated after the register", {}, kTcp, "SM?VCN01~", "SM!VC61", 1},
        {"no fields at all", {}, kTcp, "SM?VC", "SM!VC61"},
        {"missing ~ at the end", {}, kTcp, "SM?VCN01~N600727000000000009~N01~N07~N01~N00~H0100~H000001", "SM!VC00P", 1},
        // Two faults at once: the check that comes first in the command's order answers.
        {"empty VK and IUT passed: the key first", both(set(5, "VK", ""), set(5, "IUT", "20250131T142529Z")), kTcp,
         VC({"05", kMeter18, "01", "07", "01", "00", "0100", "000001"}), "SM!VC04"},
        {"IUT passed on a KT 0 register: the times before the module type",
         both(set(1, "KT", "0"), set(1, "IUT", "20250131T142529Z")), kTcp,
         VC({"01", kMeter18, "01", "07", "01", "00", "0100", "000001"}), "SM!VC41", 0, 1},
        {"KT 1 register, algorithm 09: the algorithm before the key type",
         {},
         kTcp,
         VC({"10", kMeter18, "01", "09", "01", "00", "0100", "000001"}),
         "SM!VC63",
         1},
        {"KT 1 register, subclass 16: the key type before the subclass",
         {},
         kTcp,
         VC({"10", kMeter18, "01", "07", "01", "16", "100000", "000001"}),
         "SM!VC05",
         1},
        {"KT 3 register, carrier 02, TID at KEN: the KEN check before the carrier", set(11, "KEN", "85"), kTcp,
         VC({"11", kMeter18, "01", "07", "02", "00", "0100", "550000"}), "SM!VC41", 1},
    };
    // The last five rows each combine two bad inputs, and the reply shows which check runs first.
    // In the KEN row, KEN written as 85 meets TID top byte 0x55, which is 85. Equal is not below,
    // so 41 answers ahead of the carrier's 05.
    Check(rules);
}

// Build the other three commands the same way, one N-typed field per entry.
std::string VM(std::initializer_list<std::string> f) { return Command("SM?VM", f); }
std::string VK(std::initializer_list<std::string> f) { return Command("SM?VK", f); }
std::string VT(std::initializer_list<std::string> f) { return Command("SM?VT", f); }

// No row here drops the counter. Unlike a credit token, a KT 1 register, a KT 3 register with
// carrier 02 and a manufacturing module all pass. The amount must be exactly four hex digits
// whatever the subclass. RTC window 0 lets a TID 9 days off through on TCP, while window 7 refuses
// it with 44.
TEST_F(TokenCommandRules, ManagementToken) {
    const std::string far = TidDaysFromNow(m.clock.Now(), 9);
    const std::vector<Rule> rules = {
        {"success", {}, kTcp, VM({"01", kMeter18, "01", "07", "01", "00", "0100", "000001"}), "SM!VM00P"},
        {"KT 1 register", {}, kTcp, VM({"10", kMeter18, "01", "07", "01", "00", "0100", "000001"}), "SM!VM00P"},
        {"KT 3 register with carrier 02",
         {},
         kTcp,
         VM({"11", kMeter18, "01", "07", "02", "00", "0100", "000001"}),
         "SM!VM00P"},
        {"manufacturing module, KT 2", manufacturing, kTcp,
         VM({"01", kMeter18, "01", "07", "01", "00", "0100", "000001"}), "SM!VM00P"},
        {"amount of six digits", {}, kTcp, VM({"01", kMeter18, "01", "07", "01", "04", "010000", "000001"}), "SM!VM63"},
        {"amount of five digits", {}, kTcp, VM({"01", kMeter18, "01", "07", "01", "00", "01000", "000001"}), "SM!VM63"},
        {"amount of three digits", {}, kTcp, VM({"01", kMeter18, "01", "07", "01", "00", "100", "000001"}), "SM!VM63"},
        {"amount not hex", {}, kTcp, VM({"01", kMeter18, "01", "07", "01", "00", "0X", "000001"}), "SM!VM61"},
        {"subclass 16", {}, kTcp, VM({"01", kMeter18, "01", "07", "01", "16", "0100", "000001"}), "SM!VM63"},
        {"TID at KEN", {}, kTcp, VM({"04", kMeter18, "01", "07", "01", "00", "0100", "AA0000"}), "SM!VM41"},
        {"IUT passed", set(2, "IUT", "20200101T000000Z"), kTcp,
         VM({"02", kMeter18, "01", "07", "01", "00", "0100", "000001"}), "SM!VM41", 0, 2},
        {"TID 9 days off, window 0", rtc(0), kTcp, VM({"01", kMeter18, "01", "07", "01", "00", "0100", far}),
         "SM!VM00P"},
        {"TID 9 days off, window 7", rtc(7), kTcp, VM({"01", kMeter18, "01", "07", "01", "00", "0100", far}),
         "SM!VM44"},
    };
    Check(rules);
}

// Key change rows never drop the counter, and success gives a head ending in N. A register field
// may carry leading zeros up to three digits ("001" is register 1), but four digits are refused. A
// count of 5, or of two digits, is refused. Either VK empty gives 28, and a base date moving from
// 2035 back to 2014 gives 42. A passed old IUT or an early new ACT marks that register PENDING,
// and KT 2 to KT 3 gives 05. A set of four fails under algorithm 07 but passes with 11.
TEST_F(TokenCommandRules, KeyChangeTokens) {
    const std::vector<Rule> rules = {
        {"success", {}, kTcp, VK({"1", "2", kMeter18, "01", "07", "01", "02", "3"}), "SM!VK00N"},
        {"register 001 is register 01",
         {},
         kTcp,
         VK({"001", "002", kMeter18, "01", "07", "01", "02", "2"}),
         "SM!VK00N"},
        {"register of four digits", {}, kTcp, VK({"0001", "2", kMeter18, "01", "07", "01", "02", "2"}), "SM!VK61"},
        {"old VK empty", set(1, "VK", ""), kTcp, VK({"1", "2", kMeter18, "01", "07", "01", "02", "2"}), "SM!VK28"},
        {"new VK empty", set(2, "VK", ""), kTcp, VK({"1", "2", kMeter18, "01", "07", "01", "02", "2"}), "SM!VK28"},
        {"new register does not exist", {}, kTcp, VK({"1", "55", kMeter18, "01", "07", "01", "02", "2"}), "SM!VK61"},
        {"base date 2035 to 2014", {}, kTcp, VK({"6", "1", kMeter18, "01", "07", "01", "02", "2"}), "SM!VK42"},
        {"old IUT passed", set(1, "IUT", "20200101T000000Z"), kTcp,
         VK({"1", "2", kMeter18, "01", "07", "01", "02", "2"}), "SM!VK41", 0, 1},
        {"new ACT ahead", set(2, "ACT", "20300101T000000Z"), kTcp,
         VK({"1", "2", kMeter18, "01", "07", "01", "02", "2"}), "SM!VK43", 0, 2},
        {"KT 2 to KT 3", {}, kTcp, VK({"1", "11", kMeter18, "01", "07", "01", "02", "2"}), "SM!VK05"},
        {"new tariff 100", {}, kTcp, VK({"1", "2", kMeter18, "01", "07", "01", "100", "2"}), "SM!VK61"},
        {"count 5", {}, kTcp, VK({"1", "2", kMeter18, "01", "07", "01", "02", "5"}), "SM!VK63"},
        {"count of two digits", {}, kTcp, VK({"1", "2", kMeter18, "01", "07", "01", "02", "03"}), "SM!VK61"},
        {"old DKGA 3", set(1, "DKGA", "3"), kTcp, VK({"1", "2", kMeter18, "01", "07", "01", "02", "2"}), "SM!VK63"},
        {"set of four under a 64-bit old key",
         {},
         kTcp,
         VK({"1", "2", kMeter18, "01", "07", "01", "02", "4"}),
         "SM!VK63"},
        {"set of four under MISTY1 keys", {}, kTcp, VK({"1", "2", kMeter18, "01", "11", "01", "02", "4"}), "SM!VK00N"},
    };
    Check(rules);
}

// A 20-digit token that fails its check value still gets reply 00, with the decode result as typed
// fields after it. IUT is not checked here, and a KT 3 register gives 05. Over serial, a tariff of
// 100 gives 63, whereas a three-digit tariff on TCP gives 61. Serial also checks the key type
// before the tariff, has a KT 3 register read and refuse a short meter, and lets a four-digit
// tariff shift the fields that follow.
TEST_F(TokenCommandRules, VerifyToken) {
    const std::string token = "00000000000000000000";
    // The token is cut to 19 digits or lengthened to 21 to test the exact length of 20.
    const std::vector<Rule> rules = {
        {"random digits fail the check value",
         {},
         kTcp,
         VT({"01", kMeter18, "01", "07", token}),
         "SM!VT00N03~N0~N0~H0000~H000000~"},
        {"token of 19 digits", {}, kTcp, VT({"01", kMeter18, "01", "07", token.substr(1)}), "SM!VT61"},
        {"token of 21 digits", {}, kTcp, VT({"01", kMeter18, "01", "07", token + "1"}), "SM!VT61"},
        {"token not digits", {}, kTcp, VT({"01", kMeter18, "01", "07", "1234567890123456789A"}), "SM!VT61"},
        {"empty VK", set(1, "VK", ""), kTcp, VT({"01", kMeter18, "01", "07", token}), "SM!VT04"},
        {"register does not exist", {}, kTcp, VT({"77", kMeter18, "01", "07", token}), "SM!VT61"},
        {"IUT passed is not checked", set(1, "IUT", "20200101T000000Z"), kTcp, VT({"01", kMeter18, "01", "07", token}),
         "SM!VT00N"},
        {"KT 3 register", {}, kTcp, VT({"11", kMeter18, "01", "07", token}), "SM!VT05"},
        {"algorithm 09", {}, kTcp, VT({"01", kMeter18, "01", "09", token}), "SM!VT63"},
        {"tariff of three digits", {}, kTcp, VT({"01", kMeter18, "001", "07", token}), "SM!VT61"},
        {"serial: success", {}, kSerial, VT({"01", kMeter18, "01", "07", token}), "SM!VT00N"},
        {"serial: tariff 100", {}, kSerial, VT({"01", kMeter18, "100", "07", token}), "SM!VT63"},
        {"serial: KT checked before the tariff", {}, kSerial, VT({"11", kMeter18, "XX", "07", token}), "SM!VT05"},
        {"serial: KT 3 register reads the meter field", {}, kSerial, VT({"11", "6007", "01", "07", token}), "SM!VT61"},
        {"serial: algorithm 09", {}, kSerial, VT({"01", kMeter18, "01", "09", token}), "SM!VT63"},
        {"serial: long tariff shifts the fields", {}, kSerial, VT({"01", kMeter18, "0001", "07", token}), "SM!VT61"},
        {"serial: short token", {}, kSerial, VT({"01", kMeter18, "01", "07", "123"}), "SM!VT61"},
    };
    Check(rules);
}

// In vending mode all three manufacturing commands answer with GL!ER21 instead of their own
// mnemonic. In manufacturing mode the algorithm field takes any number of digits ("0000011"
// passes), but only digits: a letter O is refused. A five-digit amount gives 61 for MC, as for VC,
// and 63 for MM, as for VM.
TEST_F(TokenCommandRules, ManufacturingCommands) {
    const std::vector<Rule> rules = {
        {"MC in vending mode", {}, kTcp, Command("SM?MC", {"07", "00", "0100", "000001"}), "GL!ER21"},
        {"MM in vending mode", {}, kTcp, Command("SM?MM", {"07", "00", "0100", "000001"}), "GL!ER21"},
        {"MK in vending mode", {}, kTcp, Command("SM?MK", {"1", kMeter18, "01", "07", "2"}), "GL!ER21"},
        {"MC success", manufacturing, kTcp, Command("SM?MC", {"07", "00", "0100", "000001"}), "SM!MC00P"},
        {"MC algorithm of any length", manufacturing, kTcp, Command("SM?MC", {"0000011", "00", "0100", "000001"}),
         "SM!MC00P"},
        {"MC algorithm 09", manufacturing, kTcp, Command("SM?MC", {"09", "00", "0100", "000001"}), "SM!MC63"},
        {"MC algorithm not a number", manufacturing, kTcp, Command("SM?MC", {"O7", "00", "0100", "000001"}), "SM!MC61"},
        {"MC five-digit amount, subclass 0", manufacturing, kTcp, Command("SM?MC", {"07", "00", "01000", "000001"}),
         "SM!MC61"},
        {"MM five-digit amount", manufacturing, kTcp, Command("SM?MM", {"07", "00", "01000", "000001"}), "SM!MM63"},
        {"MM TID of seven digits", manufacturing, kTcp, Command("SM?MM", {"07", "00", "0100", "0000001"}), "SM!MM61"},
        {"MC subclass 16", manufacturing, kTcp, Command("SM?MC", {"07", "16", "100000", "000001"}), "SM!MC63"},
        {"MM subclass 16", manufacturing, kTcp, Command("SM?MM", {"07", "16", "0100", "000001"}), "SM!MM63"},
        {"MC ROM key not hex",
         [](ModuleContext& c) {
             manufacturing(c);
             // The ROM key slot matching algorithm 07 holds a non-hex digit, which is refused with
             // 63.
             EXPECT_TRUE(WriteIniValue(c.paths.config, "ROMKEYSLOT7", "ROMKEY", "70707070707070G0"));
         },
         kTcp, Command("SM?MC", {"07", "00", "0100", "000001"}), "SM!MC63"},
        {"MK success, base date 2014", manufacturing, kTcp, Command("SM?MK", {"1", kMeter18, "01", "07", "2"}),
         "SM!MK00N0~N2~P"},
        {"MK base date after 2035",
         [](ModuleContext& c) {
             manufacturing(c);
             // MK's reply carries 0 or 1 before the count: 0 for base date 2014, and 1 once the
             // base date lies past 2035.
             EXPECT_TRUE(WriteIniValue(c.paths.registers, "VKREG01", "BASEDATE", "2036"));
         },
         kTcp, Command("SM?MK", {"1", kMeter18, "01", "07", "2"}), "SM!MK00N1~N2~P"},
        {"MK DKGA 3",
         [](ModuleContext& c) {
             manufacturing(c);
             // DKGA 03 is refused with 63, as in the VC row.
             EXPECT_TRUE(WriteIniValue(c.paths.registers, "VKREG01", "DKGA", "03"));
         },
         kTcp, Command("SM?MK", {"1", kMeter18, "01", "07", "2"}), "SM!MK63"},
        {"MK set of four with DKGA 2 (64-bit ROM key)",
         [](ModuleContext& c) {
             manufacturing(c);
             // DKGA 02 means a 64-bit ROM key, which cannot carry a set of four, matching the
             // BuildKeyChangeSet refusal tested earlier.
             EXPECT_TRUE(WriteIniValue(c.paths.registers, "VKREG01", "DKGA", "02"));
         },
         kTcp, Command("SM?MK", {"1", kMeter18, "01", "07", "4"}), "SM!MK63"},
        {"MK count 1", manufacturing, kTcp, Command("SM?MK", {"1", kMeter18, "01", "07", "1"}), "SM!MK63"},
        {"MK VK empty",
         [](ModuleContext& c) {
             manufacturing(c);
             EXPECT_TRUE(WriteIniValue(c.paths.registers, "VKREG01", "VK", ""));
         },
         kTcp, Command("SM?MK", {"1", kMeter18, "01", "07", "2"}), "SM!MK28"},
        {"MK IUT passed",
         [](ModuleContext& c) {
             manufacturing(c);
             // A passed IUT refuses with 41 and leaves register 3 PENDING, as for VC.
             EXPECT_TRUE(WriteIniValue(c.paths.registers, "VKREG03", "IUT", "20200101T000000Z"));
         },
         kTcp, Command("SM?MK", {"3", kMeter18, "01", "07", "2"}), "SM!MK41", 0, 3},
        {"MK register does not exist", manufacturing, kTcp, Command("SM?MK", {"40", kMeter18, "01", "07", "2"}),
         "SM!MK61"},
    };
    Check(rules);
}

// Random bytes after every mnemonic: always the command's own reply mnemonic (or "GL!ER21"), never a
// crash or a read past the end (run under the sanitizer build to see the latter).
TEST_F(TokenCommandRules, GarbageGetsAReplyCode) {
    // Set once outside Check, so the manufacturing commands reach their own field parsing. Nothing
    // is reset between sends in this test.
    m.panel.options.moduleType = ModuleType::Manufacturing;
    std::mt19937 rng(5);
    const char* mnemonics[] = {"SM?VC", "SM?VM", "SM?VK", "SM?VT", "SM?MC",
                               "SM?MM", "SM?MK", "SM?MQ", "SM?ML", "SM?MG"};
    // Digits, the field separator, type letters, hex letters, a space and two non-printable bytes.
    const std::string alphabet = "0123456789~NHPabcdefABCDEF\x01\xff ";
    for (int i = 0; i < 400; ++i) {
        const std::string mnemonic = mnemonics[i % 10];
        std::string text = mnemonic;
        // Between 0 and 59 random characters, so an empty body is covered too.
        const int len = static_cast<int>(rng() % 60);
        for (int k = 0; k < len; ++k) text.push_back(alphabet[rng() % alphabet.size()]);
        for (const auto transport : {kTcp, kSerial}) {
            const std::string reply = Send(text, transport);
            std::string expectedHead = mnemonic;
            // Replacing "?" with "!" gives the reply mnemonic, so "SM?VC" becomes "SM!VC".
            expectedHead[2] = '!';
            // rfind from position 0 can only match at the start, which makes it a prefix test.
            EXPECT_TRUE(reply.rfind(expectedHead, 0) == 0 || reply == "GL!ER21") << text << " -> " << reply;
        }
    }
}

}  // namespace
}  // namespace zub6::sts::test
