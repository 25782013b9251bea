#include "core/sha256.h"

#include <openssl/evp.h>

#include <memory>

#include "core/error.h"

namespace yelto::SHA256 {

Digest digest(std::string_view bytes) {
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    Digest out{};
    unsigned int length = 0;
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1 ||
        EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) != 1 ||
        EVP_DigestFinal_ex(context.get(), out.data(), &length) != 1 || length != out.size())
        throw YeltoError::failed("SHA-256 digest failed");
    return out;
}

namespace {

std::string hexDigits(const Digest& d, std::size_t digits) {
    static constexpr char kDigits[] = "0123456789abcdef";
    if (digits > 64) digits = 64;
    std::string out;
    out.reserve(digits);
    for (std::size_t i = 0; i < digits; ++i) {
        const std::uint8_t byte = d[i / 2];
        out.push_back(kDigits[i % 2 == 0 ? byte >> 4 : byte & 0xF]);
    }
    return out;
}

}  // namespace

std::string hex(std::string_view bytes) { return hexPrefix(bytes, 64); }

std::string hexPrefix(std::string_view bytes, std::size_t digits) { return hexDigits(digest(bytes), digits); }

std::string hexOfParts(std::initializer_list<std::string_view> parts) {
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    Digest out{};
    unsigned int length = 0;
    bool ok = context && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) == 1;
    for (std::string_view part : parts) ok = ok && EVP_DigestUpdate(context.get(), part.data(), part.size()) == 1;
    if (!ok || EVP_DigestFinal_ex(context.get(), out.data(), &length) != 1 || length != out.size())
        throw YeltoError::failed("SHA-256 digest failed");
    return hexDigits(out, 64);
}

}  // namespace yelto::SHA256
