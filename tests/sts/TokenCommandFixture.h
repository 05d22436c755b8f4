// A module over the factory settings files in a temporary directory, and helpers to send token
// commands and to look into the register and configuration files.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "core/Request.h"
#include "store/FactoryDefaults.h"
#include "store/IniFile.h"
#include "support/TestModule.h"

namespace zub6::sts::test {

// "SM?VC" and fields -> "SM?VCNa~Nb~...": every field with a type letter and "~".
inline std::string Command(const std::string& mnemonic, std::initializer_list<std::string> fields) {
    std::string text = mnemonic;
    for (const auto& f : fields) text += "N" + f + "~";
    return text;
}

class TokenCommandFixture : public ::testing::Test {
protected:
    TokenCommandFixture() {
        EXPECT_TRUE(EnsureSettingsFiles(m.ctx));
        m.panel.conditionsAccepted = true;
    }

    // The reply text of a command sent on the given link (implemented by the test file).
    std::string Send(const std::string& text, Transport transport = Transport::Tcp);

    std::string Reg(int n, const char* key) const {
        return ReadIniValue(m.ctx.paths.registers, n < 10 ? "VKREG0" + std::to_string(n) : "VKREG" + std::to_string(n),
                            key);
    }
    void SetReg(int n, const char* key, const std::string& value) {
        ASSERT_TRUE(WriteIniValue(m.ctx.paths.registers,
                                  n < 10 ? "VKREG0" + std::to_string(n) : "VKREG" + std::to_string(n), key, value));
    }
    std::string Counter() const { return ReadIniValue(m.ctx.paths.config, "COUNTER", "VALUE"); }

    zub6::test::TestModule m;
};

}  // namespace zub6::sts::test
