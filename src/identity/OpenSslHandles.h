// Owning handles for OpenSSL objects, for the wrappers' own source files only: every object is released
// on every path. Public headers of this folder never include this file.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

namespace zub6::ossl {

template <auto Free>
struct Deleter {
    template <typename T>
    void operator()(T* p) const {
        Free(p);
    }
};

using PkeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX_free>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX_free>>;
using CipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, Deleter<EVP_CIPHER_CTX_free>>;
using BnPtr = std::unique_ptr<BIGNUM, Deleter<BN_clear_free>>;
using BnCtxPtr = std::unique_ptr<BN_CTX, Deleter<BN_CTX_free>>;
using GroupPtr = std::unique_ptr<EC_GROUP, Deleter<EC_GROUP_free>>;
using PointPtr = std::unique_ptr<EC_POINT, Deleter<EC_POINT_clear_free>>;
using EcdsaSigPtr = std::unique_ptr<ECDSA_SIG, Deleter<ECDSA_SIG_free>>;
using ParamBldPtr = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD_free>>;
using ParamsPtr = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM_free>>;

// Buffers the library allocates for the caller (DER output and the like).
inline void FreeLibraryBuffer(void* p) { OPENSSL_free(p); }
using BufferPtr = std::unique_ptr<unsigned char, Deleter<FreeLibraryBuffer>>;

// A big number from big-endian bytes; null on allocation failure.
inline BnPtr BnFromBytes(std::span<const std::uint8_t> bytes) {
    return BnPtr(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
}

// Big-endian bytes of a non-negative number, left-padded with zeros to width (at least the number's own
// length when width is 0 or too small).
inline std::vector<std::uint8_t> BytesFromBn(const BIGNUM* bn, int width = 0) {
    const int own = BN_num_bytes(bn);
    const int size = own > width ? own : width;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(size));
    if (size > 0) BN_bn2binpad(bn, out.data(), size);
    return out;
}

}  // namespace zub6::ossl
