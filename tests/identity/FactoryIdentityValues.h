// Recomputes the deterministic factory identity from fixed phrases with the module's own rules, so
// the constants in store/FactoryIdentity.h are generated, never copied by hand. Each scalar and nonce
// is SHA-384 of a phrase and a counter, taking the first counter whose value is a full-length scalar
// below the group order (and, for the signing nonces, gives full-length signature halves).
#pragma once

#include <string>

namespace zub6::test {

struct FactoryIdentityValues {
    std::string manufacturerPrivate;
    std::string manufacturerNonce;
    std::string manufacturerPkid;
    std::string manufacturerQ;
    std::string manufacturerRecord;  // expiry 20210115T140000Z
    std::string modulePrivate;
    std::string moduleNonce;
    std::string moduleIdentity;
    std::string moduleQ;
    std::string moduleRecord;
    std::string requestEphemeralPrivate;
    std::string vk1Nonce;
    std::string vk2Nonce;
    std::string vkNonce;
    std::string vk2KeyLabel;
};

// Fixed texts of the factory identity.
inline constexpr const char* kFactoryManufacturer = "Doviz";
inline constexpr const char* kFactoryModuleId = "06000001";
inline constexpr const char* kFactoryManufacturerTime = "20180115T140000Z";
inline constexpr const char* kFactoryManufacturerExpiry = "20990115T140000Z";        // HSM_ECDSA_PUBKEY_EXPIRY
inline constexpr const char* kFactoryManufacturerRecordExpiry = "20210115T140000Z";  // in the factory record
inline constexpr const char* kFactoryModuleTime = "20180120T090000Z";
inline constexpr const char* kFactoryModuleExpiry = "99991231T115959Z";
inline constexpr const char* kFactoryK1 = "5D5D5D5D5D5D5D5D3C3C3C3C3C3C3C3C9E8D7C6B";

FactoryIdentityValues ComputeFactoryIdentity();

// The whole text of store/FactoryIdentity.h for these values.
std::string FactoryIdentityHeaderText(const FactoryIdentityValues& values);

}  // namespace zub6::test
