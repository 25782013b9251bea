#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace yelto {

// Dotted and scoped names an answer writes (`HTTPAdapter.send`, `Command.Find`, `Class::member`,
// `requests.utils.get_auth_from_url`) resolved through their class, type or module, so a method
// of a Go receiver, a Python instance attribute or a C++ member counts as the real name it is.
// One resolver for every claim checker.
namespace QualifiedNames {

struct Name {
    std::vector<std::string> modules;  // the lower-case components before the owner or member
    std::optional<std::string> owner;  // the class or type: capitalised, or anything before "::"
    std::string member;
    friend bool operator==(const Name&, const Name&) = default;
};

// The parts of a name of two or more components, a trailing "()" dropped; nothing for a
// single word or a text that is not such a name.
std::optional<Name> parse(std::string_view written);

// Whether the text defines the owner: class, struct, enum, interface, type, union, namespace,
// trait, protocol or actor Owner.
bool declaresOwner(std::string_view text, std::string_view owner);

// Whether one project file defines the name. With an owner: a Go method of that receiver, a
// C++ "Owner::member", or the owner declared in the text beside a definition of the member
// (def, func, fn, an assignment to self.member or an indented member, a declaration
// "member(" or a struct field). Without one: the file's path (relative, may be empty) lies
// at the module path ("requests/utils.py", "requests/utils/__init__.py", a Go package folder)
// and it defines or imports the member.
bool definedIn(const Name& name, std::string_view path, std::string_view text);

}  // namespace QualifiedNames

}  // namespace yelto
