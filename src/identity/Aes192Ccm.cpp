// AES-192-CCM decryption through the EVP cipher interface.
#include "identity/Aes192Ccm.h"

#include <climits>

#include "identity/OpenSslHandles.h"

namespace zub6 {

std::optional<Bytes> Aes192CcmDecrypt(const Aes192Ccm& p) {
    constexpr std::size_t kKeyBytes = 24, kNonceBytes = 12, kTagBytes = 16;
    // Wrong sizes are refused before any library call, and the INT_MAX bounds keep the int casts
    // below from overflowing.
    if (p.key.size() != kKeyBytes || p.nonce.size() != kNonceBytes || p.tag.size() != kTagBytes ||
        p.ciphertext.empty() || p.ciphertext.size() > INT_MAX || p.associatedData.size() > INT_MAX)
        return std::nullopt;

    const ossl::CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    Bytes tag = p.tag;  // the control call takes a non-const buffer
    int length = 0;
    Bytes plain(p.ciphertext.size());
    // CCM needs the nonce length and expected tag set before the key and nonce. The total
    // ciphertext length must then be passed with null buffers before any associated data.
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_192_ccm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_IVLEN, static_cast<int>(kNonceBytes), nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, static_cast<int>(kTagBytes), tag.data()) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, p.key.data(), p.nonce.data()) != 1 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &length, nullptr, static_cast<int>(p.ciphertext.size())) != 1)
        return std::nullopt;
    // Associated data goes in with a null output buffer, so it is authenticated but yields no
    // plaintext; with none, this step is skipped.
    if (!p.associatedData.empty() && EVP_DecryptUpdate(ctx.get(), nullptr, &length, p.associatedData.data(),
                                                       static_cast<int>(p.associatedData.size())) != 1)
        return std::nullopt;
    // In CCM mode this one call decrypts and verifies the tag.
    if (EVP_DecryptUpdate(ctx.get(), plain.data(), &length, p.ciphertext.data(),
                          static_cast<int>(p.ciphertext.size())) != 1 ||
        static_cast<std::size_t>(length) != plain.size())
        return std::nullopt;
    // Reached only when the last call accepted the tag and produced exactly as many bytes as the
    // ciphertext.
    return plain;
}

}  // namespace zub6
