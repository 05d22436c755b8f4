/*
 * Splits identity strings and records into parts and recomputes each derived field with the
 * OpenSSL reference functions, returning the first mismatch as text. IdentityStringProblem checks
 * the fingerprint before the check value. RecordProblem checks the field count, check value,
 * signature length and signature in that order, so a message names only the earliest fault found.
 */
#include "identity/IdentityChecks.h"

#include "identity/OpenSslReference.h"

namespace zub6::test {

// Always returns at least one part: "" gives {""}, and "a|b|" gives {"a", "b", ""}, so a trailing
// separator adds an empty last part.
std::vector<std::string> SplitAt(std::string_view text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        parts.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

std::string IdentityStringProblem(std::string_view identity, std::string_view publicKeyText) {
    const auto parts = SplitAt(identity, ':');
    // The six parts are four named fields, then the fingerprint and the check value.
    if (parts.size() != 6) return "not six components";
    const std::string head = parts[0] + ":" + parts[1] + ":" + parts[2] + ":" + parts[3] + ":";
    // The fingerprint is the first 16 hex digits of SHA-384 over the four fields and the key text,
    // each followed by ':'.
    const std::string fingerprint = ReferenceSha384Hex(head + std::string(publicKeyText) + ":").substr(0, 16);
    if (parts[4] != fingerprint) return "fingerprint " + parts[4] + ", expected " + fingerprint;
    // The check value covers the head and the fingerprint, not the key text.
    const std::string check = ReferenceCrc16Modbus(head + parts[4] + ":");
    if (parts[5] != check) return "check value " + parts[5] + ", expected " + check;
    return "";
}

std::string RecordProblem(std::string_view record, std::string_view signerPublicKeyText) {
    const auto fields = SplitAt(record, '|');
    // The seven fields are type, identity, key, expiry, signer, signature, and the check value
    // after the last bar.
    if (fields.size() != 7) return "not seven fields";
    // The check value covers everything up to and including the last bar; the count check above
    // ensures a bar exists.
    const std::string check = ReferenceCrc16Modbus(record.substr(0, record.rfind('|') + 1));
    if (fields[6] != check) return "check value " + fields[6] + ", expected " + check;
    const std::string& signature = fields[5];
    if (signature.size() != 192) return "signature of " + std::to_string(signature.size()) + " digits";
    // The signer field is not part of what was signed.
    const std::string signedPart = fields[0] + "|" + fields[1] + "|" + fields[2] + "|" + fields[3] + "|";
    if (!ReferenceVerify(signerPublicKeyText, signedPart, signature.substr(0, 96), signature.substr(96))) {
        return "signature does not verify";
    }
    return "";
}

}  // namespace zub6::test
