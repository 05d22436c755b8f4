#include "control/RequestPattern.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <array>

namespace zub6::control {
namespace {

// Called before every item of the pattern is tried (PCRE2_AUTO_CALLOUT): one step from the budget.
int SpendStep(pcre2_callout_block* /*block*/, void* data) {
    auto& budget = *static_cast<RequestPattern::Budget*>(data);
    return --budget.steps < 0 ? PCRE2_ERROR_CALLOUT : 0;
}

// What a match needs besides the code, made once and shared by every pattern (the module is
// single-threaded): the bounds, and the match data whose backtracking memory PCRE2 keeps between matches,
// so that at most one heap limit of it is kept, whatever the number of patterns.
struct Matcher {
    pcre2_match_context* context = pcre2_match_context_create(nullptr);
    pcre2_match_data* data = pcre2_match_data_create(1, nullptr);  // where a match is, not its groups
    Matcher() {
        if (context == nullptr) return;
        pcre2_set_match_limit(context, RequestPattern::kMatchLimit);
        pcre2_set_depth_limit(context, RequestPattern::kDepthLimit);
        pcre2_set_heap_limit(context, RequestPattern::kHeapLimitKiB);
    }
    ~Matcher() {
        pcre2_match_data_free(data);
        pcre2_match_context_free(context);
    }
    Matcher(const Matcher&) = delete;
    Matcher& operator=(const Matcher&) = delete;
};

Matcher& SharedMatcher() {
    static Matcher matcher;
    return matcher;
}

}  // namespace

struct RequestPattern::Code {
    pcre2_code* code = nullptr;
    ~Code() { pcre2_code_free(code); }
};

RequestPattern::RequestPattern(std::string text, std::unique_ptr<Code> code)
    : text_(std::move(text)), code_(std::move(code)) {}

RequestPattern::~RequestPattern() = default;

std::shared_ptr<const RequestPattern> RequestPattern::Compile(std::string_view pattern, std::string& problem) {
    if (pattern.size() > kMaxLength) {
        problem = "at most " + std::to_string(kMaxLength) + " characters";
        return nullptr;
    }
    pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
    if (context == nullptr) {
        problem = "no memory to compile it";
        return nullptr;
    }
    pcre2_set_max_pattern_length(context, kMaxLength);
    pcre2_set_parens_nest_limit(context, kMaxNesting);
    int error = 0;
    PCRE2_SIZE offset = 0;
    // Bytes, not UTF-8: a request is Latin-1 text, one byte a character, and "(*UTF)" in the pattern is
    // refused. Every item calls SpendStep before it is tried.
    auto code = std::make_unique<Code>();
    code->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                               PCRE2_NEVER_UTF | PCRE2_AUTO_CALLOUT, &error, &offset, context);
    pcre2_compile_context_free(context);
    if (code->code == nullptr) {
        std::array<PCRE2_UCHAR, 256> message{};
        if (pcre2_get_error_message(error, message.data(), message.size()) < 0) message[0] = 0;
        problem = std::string(reinterpret_cast<const char*>(message.data())) + " at offset " + std::to_string(offset);
        return nullptr;
    }
    if (SharedMatcher().context == nullptr || SharedMatcher().data == nullptr) {
        problem = "no memory to match it";
        return nullptr;
    }
    return std::shared_ptr<const RequestPattern>(new RequestPattern(std::string(pattern), std::move(code)));
}

RequestPattern::Outcome RequestPattern::Match(std::string_view text, Budget& budget) const {
    if (budget.steps <= 0) return Outcome::LimitReached;
    Matcher& matcher = SharedMatcher();
    pcre2_set_callout(matcher.context, SpendStep, &budget);
    const int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, matcher.data,
                               matcher.context);
    if (rc >= 0) return Outcome::Matched;
    switch (rc) {
        case PCRE2_ERROR_NOMATCH:
            return Outcome::NotMatched;
        case PCRE2_ERROR_CALLOUT:
            budget.steps = 0;
            return Outcome::LimitReached;
        default:  // the match, depth or heap limit, or no memory
            return Outcome::LimitReached;
    }
}

}  // namespace zub6::control
