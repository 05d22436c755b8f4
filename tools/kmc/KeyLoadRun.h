// A whole key load against a running module over a POS connection: "SM?KC" with the KMC record, the
// check of the returned request, "SM?KR" with the response, "SM?KL" for every key, then "SM?KF".
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "KmcSession.h"
#include "pos/PosClient.h"

namespace zub6::kmcsim {

enum class Stage { Request, Response, Keys, Finish };

struct KeyLoadPlan {
    KmcKey kmc;
    ModuleKey module;
    std::vector<VendingKey> keys;
    Stage lastStage = Stage::Finish;  // stop after this stage
    int timeoutMs = 10000;
};

struct Exchange {
    std::string command;
    std::string reply;
};

struct KeyLoadResult {
    bool ok = false;
    bool transportFailed = false;
    std::string error;    // what failed, for people
    std::string slotId;   // as the module named it in its "SM!KC00" reply
    std::string request;  // the "VKLOAD.REQ.1" record
    std::optional<Session> session;
    std::vector<Exchange> exchanges;  // in order
};

KeyLoadResult RunKeyLoad(pos::PosClient& client, const KeyLoadPlan& plan);

}  // namespace zub6::kmcsim
