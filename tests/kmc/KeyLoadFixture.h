// A module fresh from the factory in a temporary directory, driven through its key-management command
// handlers, and a KMC with a fixed key pair whose side of the agreement is computed apart from the module.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "KmcSession.h"
#include "core/Handler.h"
#include "support/TestModule.h"

namespace zub6::test {

class KeyLoadTest : public ::testing::Test {
public:
    KeyLoadTest();

    // The reply to the command text as a TCP packet delivers it, through the dispatcher's ExecuteCommand.
    std::string Run(std::string (*handler)(ModuleContext&, const Request&), const std::string& text);

    std::string Identity(std::string_view section, std::string_view key) const;  // current identity file
    void SetIdentity(std::string_view section, std::string_view key, std::string_view value);
    std::string Config(std::string_view section, std::string_view key) const;
    void SetConfig(std::string_view section, std::string_view key, std::string_view value);
    std::string Register(int number, std::string_view key) const;

    // Fresh manufacturer and module key pairs in the ephemeral identity file, which becomes current.
    void SwitchToEphemeral();

    // "SM?KC" with the KMC's record.
    std::string SendKmcRecord(const std::string& record);
    std::string SendKmcRecord() { return SendKmcRecord(kmc.Record()); }
    // The request of a successful "SM?KC" reply, checked by the KMC; fails the test when it does not verify.
    kmcsim::Session AcceptedSession(const std::string& reply);
    // "SM?KC" then "SM?KR" with the KMC's response: the session the module is now loading under.
    kmcsim::Session AgreeSession();
    // "SM?KL" with the key wrapped for the session.
    std::string SendKey(const kmcsim::Session& session, const std::string& spec);
    std::string SendKeyRecord(const std::string& record);

    TestModule m;
    kmcsim::KmcKey kmc;
};

}  // namespace zub6::test
