/*
 * Drives a key load as a fixed sequence of POS commands, each sent through Step, which records the
 * command and reply in the result and stops the run at the first transport failure or unexpected
 * reply. The "SM?KC" reply is split into slot and request, the request is verified to obtain the
 * session, and that session then builds the response and wraps each key. plan.lastStage can end
 * the run early with ok set; otherwise ok is set only after the final step succeeds.
 */
#include "KeyLoadRun.h"

namespace zub6::kmcsim {
namespace {

// One command and its reply; false (with the reason in the result) when the transport fails or the
// reply does not start as expected.
bool Step(pos::PosClient& client, KeyLoadResult& result, const std::string& command, std::string_view expected,
          int timeoutMs) {
    const pos::Outcome outcome = client.Transact(command, timeoutMs);
    result.exchanges.push_back({command, outcome.reply.text});
    if (outcome.status != pos::Status::Ok) {
        // A BadReply status counts as a reply problem, and every other non-Ok status counts as a
        // transport failure.
        result.transportFailed = outcome.status != pos::Status::BadReply;
        result.error = command.substr(0, 5) + ": " + outcome.error;
        return false;
    }
    // rfind at position 0 only tests that the reply begins with the expected text.
    if (outcome.reply.text.rfind(expected, 0) != 0) {
        result.error = command.substr(0, 5) + " refused: " + outcome.reply.text;
        return false;
    }
    return true;
}

}  // namespace

KeyLoadResult RunKeyLoad(pos::PosClient& client, const KeyLoadPlan& plan) {
    KeyLoadResult result;
    if (!Step(client, result, "SM?KCP" + plan.kmc.Record() + "~", "SM!KC00P", plan.timeoutMs)) return result;

    // "SM!KC00P" slot "~P" request "~"
    const std::string& reply = result.exchanges.back().reply;
    // The search starts after the 8-character "SM!KC00P" prefix; for example, "SM!KC00PAB~PXYZ~"
    // gives slotEnd 10, slot "AB" and request "XYZ".
    const std::size_t slotEnd = reply.find("~P", 8);
    if (slotEnd == std::string::npos || reply.size() < slotEnd + 3 || reply.back() != '~') {
        result.error = "SM?KC reply is not laid out as slot and request: " + reply;
        return result;
    }
    result.slotId = reply.substr(8, slotEnd - 8);
    result.request = reply.substr(slotEnd + 2, reply.size() - slotEnd - 3);
    RequestCheck check = CheckRequest(plan.kmc, plan.module, result.request);
    if (!check.session) {
        result.error = "request does not verify: " + check.error;
        return result;
    }
    result.session = std::move(check.session);
    // The comma operator sets ok and then returns the result.
    if (plan.lastStage == Stage::Request) return result.ok = true, result;

    if (!Step(client, result, "SM?KRP" + BuildResponse(*result.session) + "~", "SM!KR00P", plan.timeoutMs))
        return result;
    if (plan.lastStage == Stage::Response) return result.ok = true, result;

    for (const VendingKey& key : plan.keys) {
        // Each key is wrapped with a fresh nonce; an empty key list sends no "SM?KL" at all.
        const std::string record = WrapKeyRecord(*result.session, key, RandomNonce());
        if (!Step(client, result, "SM?KLP" + result.slotId + "~P" + record + "~", "SM!KL00N", plan.timeoutMs))
            return result;
    }
    if (plan.lastStage == Stage::Keys) return result.ok = true, result;

    if (!Step(client, result, "SM?KFP" + result.slotId + "~", "SM!KF00", plan.timeoutMs)) return result;
    result.ok = true;
    return result;
}

}  // namespace zub6::kmcsim
