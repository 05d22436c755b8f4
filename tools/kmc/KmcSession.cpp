/*
 * Implements the KMC side of a key load on top of the KmcCrypto functions. Key pairs are made,
 * loaded or saved, and each pair's identity string and self-signed record are built from it; a
 * module's key is read from exported text or from an identity file. CheckRequest verifies a
 * VKLOAD.REQ.1 record against both keys and derives the session's MAC key and KEK. BuildResponse
 * and WrapKeyRecord then use that Session, so they expect one that CheckRequest returned. Every
 * record ends in a CRC-16/MODBUS over all of the text before it, trailing bar included.
 */
#include "KmcSession.h"

#include <fstream>
#include <sstream>

#include "store/IniFile.h"
#include "store/IniNames.h"

namespace zub6::kmcsim {
namespace {

// Second component of every KMC identity string that Identity builds.
constexpr std::string_view kScheme = "sts-KeyAgreement-1.2";

// Keeps empty fields and always returns at least one element: "a||b|" gives a, empty, b, empty,
// and an empty text gives one empty string. The field counts checked below rely on this, since a
// trailing bar adds an empty last field.
std::vector<std::string> Split(std::string_view text, char separator) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        out.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return out;
        start = end + 1;
    }
}

// Count byte, then every item as a length byte and its bytes.
Bytes Items(const std::vector<Bytes>& items) {
    // The count and each length are cast to one byte, so they are exact only below 256; the
    // callers here pass at most seven short items.
    Bytes out{static_cast<std::uint8_t>(items.size())};
    for (const Bytes& item : items) {
        out.push_back(static_cast<std::uint8_t>(item.size()));
        out.insert(out.end(), item.begin(), item.end());
    }
    return out;
}

// A MAC tag is the first 24 of HMAC-SHA-384's 48 bytes, which Hex renders as 48 digits.
Bytes Tag24(const Bytes& key, const Bytes& data) {
    Bytes mac = HmacSha384Bytes(key, data);
    mac.resize(24);
    return mac;
}

// First 16 hex digits (8 bytes) of SHA-384 over the ASCII text of the identity head, the public
// key's hex and a colon; the hash covers the hex text, not the decoded point.
std::string Fingerprint(std::string_view firstFour, std::string_view publicKey) {
    return Hex(Sha384Bytes(Ascii(std::string(firstFour) + std::string(publicKey) + ":"))).substr(0, 16);
}

// Fourteen attributes in fixed tag order; ParseKeySpec relies on DKG being at index 4, and
// AttributeList emits the tags in this order.
const std::vector<std::pair<std::string, std::string>>& DefaultAttributes() {
    static const std::vector<std::pair<std::string, std::string>> kDefaults{{"ACT", "20140101T000000Z"},
                                                                            {"BDT", "20140101T000000Z"},
                                                                            {"CLM", "0"},
                                                                            {"CLU", "0"},
                                                                            {"DKG", "04"},
                                                                            {"EXP", "20990101T000000Z"},
                                                                            {"IUT", "20990101T000000Z"},
                                                                            {"KEN", "255"},
                                                                            {"KRN", "1"},
                                                                            {"KTC", "2"},
                                                                            {"SBM", "FFFF"},
                                                                            {"SGC", "0000123456"},
                                                                            {"SGN", "zub6-kmc test key"},
                                                                            {"ULM", "1000000"}};
    return kDefaults;
}

}  // namespace

std::string KmcKey::Identity() const {
    // Head, then a fingerprint over head and key, then a CRC over everything through the
    // fingerprint's colon; CheckRequest recomputes the module's identity the same way from its six
    // colon-separated parts.
    const std::string head = "KMCID.1:" + std::string(kScheme) + ":" + name + ":" + generationTime + ":";
    const std::string body = head + Fingerprint(head, publicKey) + ":";
    return body + Crc16Modbus(body);
}

std::string KmcKey::Record() const {
    // The signature covers only these four fields and their trailing bar; the identity is then
    // repeated as signer, followed by the signature and a CRC over the whole body.
    const std::string signedPart = "PK.ECDH.1|" + Identity() + "|" + publicKey + "|" + expiry + "|";
    const std::string body = signedPart + Identity() + "|" + SignText(scalar, signedPart) + "|";
    return body + Crc16Modbus(body);
}

std::optional<KmcKey> MakeKmcKey(std::string scalar, std::string name) {
    KmcKey key;
    key.name = std::move(name);
    // An empty scalar asks for a fresh one; a given scalar is used as is, and if PublicPoint
    // rejects it the result is nullopt.
    key.scalar = scalar.empty() ? NewScalar() : std::move(scalar);
    key.publicKey = PublicPoint(key.scalar);
    if (key.publicKey.empty()) return std::nullopt;
    return key;
}

// Reads NAME=VALUE lines: lines without '=' are skipped and unknown names ignored. A repeated name
// keeps its last value, and the split is at the first '=', so values may contain more. Fields
// missing from the file keep the KmcKey defaults, but D is required.
std::optional<KmcKey> LoadKmcKey(const std::string& path, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return std::nullopt;
    }
    KmcKey key;
    std::string line;
    while (std::getline(in, line)) {
        // Strips the CR so that files with CRLF line ends parse the same.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string name = line.substr(0, eq), value = line.substr(eq + 1);
        if (name == "NAME")
            key.name = value;
        else if (name == "D")
            key.scalar = value;
        else if (name == "GNT")
            key.generationTime = value;
        else if (name == "EXPIRY")
            key.expiry = value;
    }
    // The public key is never read from the file. It is recomputed from D, which is also how an
    // empty or bad D is detected.
    key.publicKey = PublicPoint(key.scalar);
    if (key.publicKey.empty()) {
        error = path + " holds no usable private scalar (D=)";
        return std::nullopt;
    }
    return key;
}

bool SaveKmcKey(const KmcKey& key, const std::string& path) {
    // Writes exactly the four fields that LoadKmcKey reads and replaces any existing file. The
    // result is the stream state after writing, so a path that cannot be opened gives false.
    std::ofstream out(path, std::ios::trunc);
    out << "NAME=" << key.name << "\nD=" << key.scalar << "\nGNT=" << key.generationTime << "\nEXPIRY=" << key.expiry
        << "\n";
    return static_cast<bool>(out);
}

std::optional<ModuleKey> ModuleKeyFromText(std::string_view text) {
    std::istringstream in{std::string(text)};
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Only the first PK.ECDH.1 line counts: if it has fewer than three fields the result is
        // nullopt, whatever later lines hold. Field 1 is the identity and field 2 the public key,
        // as Record lays them out.
        if (line.rfind("PK.ECDH.1|", 0) != 0) continue;
        const auto fields = Split(line, '|');
        if (fields.size() < 3) return std::nullopt;
        return ModuleKey{fields[1], fields[2]};
    }
    return std::nullopt;
}

std::optional<ModuleKey> ModuleKeyFromIdentityFile(const std::string& path) {
    ModuleKey key{ReadIniValue(path, ini::section::HSM_ECDH, ini::key::HSM_ECDH_ID_SM),
                  ReadIniValue(path, ini::section::HSM_ECDH, ini::key::HSM_ECDH_Q)};
    // Only the identity must be present and non-empty; an empty Q is not rejected here.
    if (key.identity == kIniAbsent || key.identity.empty() || key.publicKey == kIniAbsent) return std::nullopt;
    return key;
}

RequestCheck CheckRequest(const KmcKey& kmc, const ModuleKey& module, std::string_view request) {
    // Checks run in order and stop at the first failure, whose reason goes into error: layout,
    // CRC, both identity strings, the module identity's fingerprint and CRC, then the key
    // agreement and the MAC.
    auto fail = [](std::string why) { return RequestCheck{std::nullopt, std::move(why)}; };
    const auto fields = Split(request, '|');
    // Nine fields: tag, ID_SM, ID_KMC, TVP, HWID, FWID, QE (in the order Session takes them),
    // MacTag_SM, and the check value after the last bar.
    if (fields.size() != 9 || fields[0] != "VKLOAD.REQ.1") return fail("not a VKLOAD.REQ.1 record of nine fields");
    // The CRC covers everything up to and including the last bar; nine fields imply eight bars, so
    // a last bar exists.
    const std::size_t lastBar = request.rfind('|');
    if (fields[8] != Crc16Modbus(request.substr(0, lastBar + 1))) return fail("wrong check value");

    Session s{fields[1], fields[2], fields[3], fields[4], fields[5], fields[6], {}, {}};
    if (s.idSm != module.identity) return fail("ID_SM is not the module's identity string");
    if (s.idKmc != kmc.Identity()) return fail("ID_KMC is not this KMC's identity string");
    // ID_SM must have six colon parts, laid out like a KMC identity: four head parts, the
    // fingerprint over the head and Q_SM, and the CRC over the head and the fingerprint.
    const auto smParts = Split(s.idSm, ':');
    if (smParts.size() != 6) return fail("ID_SM does not have six components");
    const std::string smHead = smParts[0] + ":" + smParts[1] + ":" + smParts[2] + ":" + smParts[3] + ":";
    if (smParts[4] != Fingerprint(smHead, module.publicKey)) return fail("module fingerprint does not match Q_SM");
    if (smParts[5] != Crc16Modbus(smHead + smParts[4] + ":")) return fail("ID_SM check value is wrong");

    // Two ECDH secrets from the one KMC scalar: Ze with the module's ephemeral QE from the
    // request, and Zs with its static Q_SM.
    const Bytes ze = SharedSecret(kmc.scalar, s.qe);
    const Bytes zs = SharedSecret(kmc.scalar, module.publicKey);
    const auto qeBytes = Unhex(s.qe);
    if (ze.empty() || zs.empty() || !qeBytes) return fail("QE or Q_SM is not a point on P-384");
    // One-step KDF with SHA-384 over Ze, Zs, a big-endian counter of 1 and the fixed info. The
    // 48-byte hash splits into a 24-byte MAC key and a 24-byte KEK, the key size of AES-192.
    Bytes kdfInput = ze;
    kdfInput.insert(kdfInput.end(), zs.begin(), zs.end());
    const Bytes counter{0, 0, 0, 1};
    kdfInput.insert(kdfInput.end(), counter.begin(), counter.end());
    const Bytes fixedInfo = Items({Ascii("STS.KAA.1"), Ascii(s.idSm), Ascii(s.idKmc), Ascii(s.tvp)});
    kdfInput.insert(kdfInput.end(), fixedInfo.begin(), fixedInfo.end());
    const Bytes k = Sha384Bytes(kdfInput);
    s.macKey.assign(k.begin(), k.begin() + 24);
    s.kek.assign(k.begin() + 24, k.end());

    // Label U_2 with QE as raw point bytes rather than hex. The comparison is against upper-case
    // hex, so a tag sent in lower case fails.
    const Bytes macData =
        Items({Ascii("U_2"), Ascii(s.idSm), Ascii(s.idKmc), *qeBytes, Ascii(s.tvp), Ascii(s.hwid), Ascii(s.fwid)});
    if (fields[7] != Hex(Tag24(s.macKey, macData))) return fail("MacTag_SM does not verify");
    return RequestCheck{std::move(s), {}};
}

std::string BuildResponse(const Session& s) {
    // Needs a session from CheckRequest, which has already checked that QE unhexes. The KMC's MAC
    // puts ID_KMC before ID_SM and QE after TVP.
    const Bytes macData = Items({Ascii("V2"), Ascii(s.idKmc), Ascii(s.idSm), Ascii(s.tvp), *Unhex(s.qe)});
    const std::string body =
        "VKLOAD.RESP.1|" + s.idKmc + "|" + s.idSm + "|" + s.tvp + "|" + Hex(Tag24(s.macKey, macData)) + "|";
    return body + Crc16Modbus(body);
}

std::string VendingKey::AttributeList() const {
    std::string out;
    // Tag and value are joined with no separator, e.g. KEN with 255 gives "KEN255;". The same
    // string is the CCM associated data and the record's attribute field.
    for (const auto& [tag, text] : attributes) out += tag + text + ";";
    return out;
}

std::optional<VendingKey> ParseKeySpec(std::string_view spec, std::string& error) {
    const auto parts = Split(spec, ',');
    // Split always yields at least one part, so parts[0] is the key hex even for an empty spec,
    // which then fails the length check.
    VendingKey key{parts[0], DefaultAttributes()};
    // Lengths are in hex digits: 16 digits make 8 bytes and 40 make 20. Unhex also rejects any
    // non-hex digit.
    if (!Unhex(key.value) || (key.value.size() != 16 && key.value.size() != 40)) {
        error = "a vending key is 16 (DKG02) or 40 (DKG04) hex digits: " + key.value;
        return std::nullopt;
    }
    // DKG is set from the length before the overrides are applied, so an explicit DKG= still wins.
    key.attributes[4].second = key.value.size() == 16 ? "02" : "04";
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const std::size_t eq = parts[i].find('=');
        bool known = false;
        for (auto& [tag, value] : key.attributes) {
            // A part counts only when its '=' is the fourth character and the three letters before
            // it match a tag exactly, case included. The value is everything after the '=', and a
            // later override of the same tag wins.
            if (eq == 3 && parts[i].compare(0, 3, tag) == 0) {
                value = parts[i].substr(4);
                known = true;
            }
        }
        if (!known) {
            error = "unknown attribute (expected TAG=VALUE with one of the fourteen tags): " + parts[i];
            return std::nullopt;
        }
    }
    return key;
}

std::string WrapKeyRecord(const Session& s, const VendingKey& key, const Bytes& nonce) {
    const std::string attributes = key.AttributeList();
    // The key bytes are sealed under the session KEK with the attribute list as associated data.
    // The record carries the nonce in hex beside the attributes, so both are available to the
    // module for unwrapping.
    const Bytes wrapped = CcmWrap(s.kek, nonce, Ascii(attributes), *Unhex(key.value));
    const std::string body = "VKLOAD.KEY.1|" + Hex(nonce) + "|" + attributes + "|" + Hex(wrapped) + "|";
    return body + Crc16Modbus(body);
}

}  // namespace zub6::kmcsim
