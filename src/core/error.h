#pragma once

#include <exception>
#include <ostream>
#include <string>
#include <utility>

namespace yelto {

// The one error type of the system. The message is the whole text shown to the reader.
class YeltoError : public std::exception {
public:
    enum class Kind { Usage, PermissionDenied, NotFound, Failed };

    YeltoError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

    static YeltoError usage(std::string m) { return {Kind::Usage, std::move(m)}; }
    static YeltoError permissionDenied(std::string m) { return {Kind::PermissionDenied, std::move(m)}; }
    static YeltoError notFound(std::string m) { return {Kind::NotFound, std::move(m)}; }
    static YeltoError failed(std::string m) { return {Kind::Failed, std::move(m)}; }

    Kind kind() const { return kind_; }
    const std::string& message() const { return message_; }
    const std::string& description() const { return message_; }
    int exitCode() const { return static_cast<int>(kind_) + 1; }
    const char* what() const noexcept override { return message_.c_str(); }

    friend bool operator==(const YeltoError& a, const YeltoError& b) {
        return a.kind_ == b.kind_ && a.message_ == b.message_;
    }
    // For test failures: the exit code and the message.
    friend std::ostream& operator<<(std::ostream& out, const YeltoError& e) {
        return out << "YeltoError(" << e.exitCode() << "): " << e.message_;
    }

private:
    Kind kind_;
    std::string message_;
};

}  // namespace yelto
