// The KMC's side of a key load: its key pair and identity, its public-key record, the check of the
// module's key load request, the key load response, and the wrapping of vending keys into key records.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "KmcCrypto.h"

namespace zub6::kmcsim {

// The KMC key pair with the values of its identity string and record.
struct KmcKey {
    std::string name = "ZUB6-TEST-KMC";
    std::string scalar;  // private, hex
    std::string publicKey;
    std::string generationTime = "20240101T000000Z";
    std::string expiry = "20991231T235959Z";

    // "KMCID.1:sts-KeyAgreement-1.2:" name ":" time ":" fingerprint ":" check value.
    std::string Identity() const;
    // "PK.ECDH.1|" identity "|" key "|" expiry "|" signer "|" signature "|" check value (self-signed).
    std::string Record() const;
};

// A key pair from the scalar (fresh when empty); empty when the scalar is not usable.
std::optional<KmcKey> MakeKmcKey(std::string scalar, std::string name = "ZUB6-TEST-KMC");
// A key file holds NAME=, D=, GNT= and EXPIRY= lines.
std::optional<KmcKey> LoadKmcKey(const std::string& path, std::string& error);
bool SaveKmcKey(const KmcKey& key, const std::string& path);

// The module's public key and identity string, as its "PK.ECDH.1" record carries them.
struct ModuleKey {
    std::string identity;
    std::string publicKey;
};
// From exported text: the first line that starts with "PK.ECDH.1|" (marker and digest lines are skipped).
std::optional<ModuleKey> ModuleKeyFromText(std::string_view text);
// From an identity file: HSM_ECDH_ID_SM and HSM_ECDH_Q of section HSM_ECDH. ReadFailure when the file
// cannot be read.
std::optional<ModuleKey> ModuleKeyFromIdentityFile(const std::string& path);

// What the KMC knows after accepting a request.
struct Session {
    std::string idSm, idKmc, tvp, hwid, fwid, qe;
    Bytes macKey, kek;
};

// Every check of a "VKLOAD.REQ.1" record: layout, check value, both identities, the module's
// fingerprint, and the module's MAC tag recomputed from the KMC private key. The error says which failed.
struct RequestCheck {
    std::optional<Session> session;
    std::string error;
};
RequestCheck CheckRequest(const KmcKey& kmc, const ModuleKey& module, std::string_view request);

// "VKLOAD.RESP.1|" ID_KMC "|" ID_SM "|" TVP "|" MacTag_KMC "|" check value.
std::string BuildResponse(const Session& session);

// A vending key with its fourteen attributes in their fixed order.
struct VendingKey {
    std::string value;  // 16 or 40 hex digits
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string AttributeList() const;  // "ACT...;BDT...;...;ULM...;"
};
// "HEX[,TAG=VALUE]...": the attributes not given take test defaults (DKG from the key length).
std::optional<VendingKey> ParseKeySpec(std::string_view spec, std::string& error);

// "VKLOAD.KEY.1|" nonce "|" attributes "|" wrapped key and tag "|" check value.
std::string WrapKeyRecord(const Session& session, const VendingKey& key, const Bytes& nonce);

}  // namespace zub6::kmcsim
