// The deterministic test identity written into a fresh deterministic identity file: fixed private
// scalars and nonces, and the public keys, identity strings and signed records computed from them.
#pragma once

#include <string_view>

namespace zub6::factory {

// Manufacturer (ECDSA) key pair of manufacturer "Doviz".
inline constexpr std::string_view kManufacturerPrivate = "";  // HSM_ECDSA_d, 96 hex digits
inline constexpr std::string_view kManufacturerNonce = "";    // HSM_ECDSA_NONCE, 96 hex digits
inline constexpr std::string_view kManufacturerPkid = "";     // HSM_ECDSA_PKID
inline constexpr std::string_view kManufacturerQ = "";        // HSM_ECDSA_Q
inline constexpr std::string_view kManufacturerRecord = "";   // HSM_ECDSA_PUBKEY_MAN, expiry 20210115T140000Z

// Module (ECDH) key pair of module "06000001".
inline constexpr std::string_view kModulePrivate = "";   // HSM_ECDH_d
inline constexpr std::string_view kModuleNonce = "";     // HSM_ECDH_NONCE
inline constexpr std::string_view kModuleIdentity = "";  // HSM_ECDH_ID_SM
inline constexpr std::string_view kModuleQ = "";         // HSM_ECDH_Q
inline constexpr std::string_view kModuleRecord = "";    // HSM_ECDH_PUBKEY_SM

// Key-load reference values.
inline constexpr std::string_view kRequestEphemeralPrivate = "";  // VKLOADREQ_dE, 96 hex digits
inline constexpr std::string_view kVk1Nonce = "";                 // VKLOADREQ_VK1_NONCE, 24 hex digits
inline constexpr std::string_view kVk2Nonce = "";                 // VKLOADREQ_VK2_NONCE, 24 hex digits
inline constexpr std::string_view kVkNonce = "";                  // VKLOADREQ_VK_NONCE (ephemeral file)
inline constexpr std::string_view kVk2KeyLabel = "";              // nine characters ending VKLOADREQ_VK2_SGN

}  // namespace zub6::factory
