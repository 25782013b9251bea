#pragma once

// The areas of a source tree as its build declares them, and where their includes break the
// declared layering. Every folder src/<area> declares itself with yelto_area(NAME DEPS ...);
// a file of an area may include headers of its own area and of the areas its DEPS name,
// nothing else (a header reached only through another area's DEPS does not count, so DEPS
// says what the area uses). Every include form the compiler accepts counts: "area/x.h",
// <area/x.h> (src/ is on the include path) and a path relative to the including file
// ("../area/x.h"). Each area in DEPS is one the area's files include, unless a comment in its
// CMakeLists.txt says why it is linked only ("# link-only gpu: why"). The driver folder app/ at
// the top is judged as part of area app.

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace yelto::test {

struct AreaInclude {
    std::string file;  // relative to the tree's root
    std::size_t line = 0;
    std::string header;  // as written with its delimiters: "area/name.h", <area/name.h>, "../area/name.h"
    std::string folder;  // the folder of src/ the header resolves to ("app" for the driver folder)
};

struct AreaMap {
    // Area name to its DEPS, as declared.
    std::map<std::string, std::vector<std::string>> deps;
    // Folder below src/ to the area it declares.
    std::map<std::string, std::string> folders;
    // Area name to the includes its files make of headers of areas (its own among them).
    std::map<std::string, std::vector<AreaInclude>> includes;
    // Area name to the DEPS its CMakeLists.txt says are linked only, each with its reason.
    std::map<std::string, std::map<std::string, std::string>> linkOnly;
    // Problems met while reading (a folder without an area, an unreadable call).
    std::vector<std::string> problems;
};

namespace area_map_detail {

inline std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The words of every yelto_area(...) call in a CMake file, comments removed.
inline std::vector<std::vector<std::string>> areaCalls(const std::string& cmake) {
    std::string code;
    std::istringstream lines(cmake);
    for (std::string line; std::getline(lines, line);) code += line.substr(0, line.find('#')) + "\n";

    std::vector<std::vector<std::string>> calls;
    constexpr std::string_view opener = "yelto_area(";
    for (std::size_t at = code.find(opener); at != std::string::npos; at = code.find(opener, at)) {
        const bool wordStart =
            at == 0 || !(std::isalnum(static_cast<unsigned char>(code[at - 1])) || code[at - 1] == '_');
        at += opener.size();
        if (!wordStart) continue;
        const std::size_t close = code.find(')', at);
        std::istringstream words(code.substr(at, close - at));
        std::vector<std::string> call;
        for (std::string word; words >> word;) call.push_back(word);
        calls.push_back(std::move(call));
        if (close == std::string::npos) break;
        at = close;
    }
    return calls;
}

// The "# link-only <area>: <reason>" comments of a CMake file, area to reason.
inline std::map<std::string, std::string> linkOnlyComments(const std::string& cmake) {
    std::map<std::string, std::string> reasons;
    constexpr std::string_view marker = "link-only ";
    std::istringstream lines(cmake);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t hash = line.find('#');
        if (hash == std::string::npos) continue;
        const std::size_t at = line.find(marker, hash);
        if (at == std::string::npos) continue;
        const std::string rest = line.substr(at + marker.size());
        const std::size_t colon = rest.find(':');
        if (colon == std::string::npos) continue;
        std::string reason = rest.substr(colon + 1);
        reason.erase(0, reason.find_first_not_of(" \t"));
        reasons[rest.substr(0, colon)] = reason;
    }
    return reasons;
}

// The header named by an #include on a line with its delimiters ("x.h" or <x.h>), or empty.
inline std::string includedHeader(std::string_view line) {
    auto skipSpaces = [&] {
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    };
    skipSpaces();
    if (line.empty() || line.front() != '#') return {};
    line.remove_prefix(1);
    skipSpaces();
    if (!line.starts_with("include")) return {};
    line.remove_prefix(7);
    skipSpaces();
    if (line.empty() || (line.front() != '"' && line.front() != '<')) return {};
    const char close = line.front() == '"' ? '"' : '>';
    const std::size_t end = line.find(close, 1);
    return end == std::string_view::npos ? std::string() : std::string(line.substr(0, end + 1));
}

// The folder of src/ (or "app", the driver folder) holding the header an include names, as the
// compiler finds it: a quoted name first beside the including file, then below src/, the
// include path of every area. Empty when the header is no file of src/ or app/.
inline std::string includedFolder(const std::filesystem::path& root, const std::filesystem::path& includer,
                                  const std::string& written) {
    const std::string name = written.substr(1, written.size() - 2);
    if (name.empty()) return {};
    std::filesystem::path found = (root / "src" / name).lexically_normal();
    if (written.front() == '"') {
        const std::filesystem::path beside = (includer.parent_path() / name).lexically_normal();
        if (name.starts_with("./") || name.starts_with("../") || std::filesystem::exists(beside)) found = beside;
    }
    const std::filesystem::path inTree = found.lexically_relative(root.lexically_normal());
    auto part = inTree.begin();
    if (part == inTree.end()) return {};
    const std::string top = part->string();
    if (top == "app") return std::next(part) == inTree.end() ? std::string() : top;
    if (top != "src" || ++part == inTree.end() || std::next(part) == inTree.end()) return {};
    return part->string();
}

inline bool isSourceFile(const std::filesystem::path& path) {
    static const std::set<std::string> kinds = {".h", ".hpp", ".cpp", ".cc", ".inc", ".def"};
    return kinds.contains(path.extension().string());
}

// Records the includes of every source file below folder (recursively) against area.
inline void readIncludes(AreaMap& map, const std::filesystem::path& root, const std::filesystem::path& folder,
                         const std::string& area) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && isSourceFile(entry.path())) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto& path : files) {
        std::istringstream lines(readText(path));
        std::size_t number = 0;
        for (std::string line; std::getline(lines, line);) {
            ++number;
            const std::string header = includedHeader(line);
            if (header.empty()) continue;
            std::string target = includedFolder(root, path, header);
            if (target.empty()) continue;
            map.includes[area].push_back(
                {std::filesystem::relative(path, root).string(), number, header, std::move(target)});
        }
    }
}

}  // namespace area_map_detail

// Reads the areas of the tree at root: src/*/CMakeLists.txt and the sources beside them, and
// app/ at the top.
inline AreaMap readAreaMap(const std::filesystem::path& root) {
    using namespace area_map_detail;
    AreaMap map;
    std::vector<std::filesystem::path> folders;
    for (const auto& entry : std::filesystem::directory_iterator(root / "src"))
        if (entry.is_directory()) folders.push_back(entry.path());
    std::sort(folders.begin(), folders.end());

    for (const auto& folder : folders) {
        const std::string name = folder.filename().string();
        const std::string cmake = readText(folder / "CMakeLists.txt");
        const auto calls = areaCalls(cmake);
        if (calls.size() != 1 || calls[0].empty()) {
            map.problems.push_back("src/" + name + " declares " + std::to_string(calls.size()) +
                                   " areas; each folder of src/ declares exactly one");
            continue;
        }
        const std::string area = calls[0][0];
        std::vector<std::string>& deps = map.deps[area];
        bool inDeps = false;
        for (std::size_t i = 1; i < calls[0].size(); ++i) {
            const std::string& word = calls[0][i];
            if (word == "DEPS" || word == "LIBS" || word == "SOURCES" || word == "EXCLUDE")
                inDeps = word == "DEPS";
            else if (inDeps)
                deps.push_back(word);
        }
        map.folders[name] = area;
        map.linkOnly[area] = linkOnlyComments(cmake);
    }
    for (const auto& [folder, area] : map.folders) readIncludes(map, root, root / "src" / folder, area);
    if (std::filesystem::is_directory(root / "app")) {
        if (map.deps.contains("app"))
            readIncludes(map, root, root / "app", "app");
        else
            map.problems.push_back("app/ is at the top but no area app is declared");
    }
    return map;
}

// Every way the tree breaks its layering, as readable lines; empty when it holds: DEPS naming
// no area, a cycle among the DEPS, an include of a header of an area the includer's DEPS do
// not name, an area in DEPS that no file includes and no link-only comment explains, and a
// link-only comment that no longer holds.
inline std::vector<std::string> areaBoundaryProblems(const AreaMap& map) {
    std::vector<std::string> problems = map.problems;

    for (const auto& [area, deps] : map.deps)
        for (const std::string& dep : deps)
            if (!map.deps.contains(dep))
                problems.push_back("DEPS of " + area + " names " + dep + ", which is no area");

    // Depth-first over the DEPS; a dependency met while still on the path closes a cycle.
    enum class Mark { unseen, onPath, done };
    std::map<std::string, Mark> marks;
    std::vector<std::string> path;
    std::set<std::string> reported;
    auto visit = [&](auto&& self, const std::string& area) -> void {
        marks[area] = Mark::onPath;
        path.push_back(area);
        for (const std::string& dep : map.deps.at(area)) {
            if (!map.deps.contains(dep)) continue;
            if (marks[dep] == Mark::onPath) {
                std::vector<std::string> cycle(std::find(path.begin(), path.end(), dep), path.end());
                // Told from its least member, so the same cycle always reads the same.
                std::rotate(cycle.begin(), std::min_element(cycle.begin(), cycle.end()), cycle.end());
                std::string text = "cycle between areas:";
                for (const auto& member : cycle) text += " " + member + " ->";
                text += " " + cycle.front();
                if (reported.insert(text).second) problems.push_back(text);
            } else if (marks[dep] == Mark::unseen) {
                self(self, dep);
            }
        }
        path.pop_back();
        marks[area] = Mark::done;
    };
    for (const auto& [area, deps] : map.deps)
        if (marks[area] == Mark::unseen) visit(visit, area);

    std::map<std::string, std::set<std::string>> included;  // area to the areas its files include
    for (const auto& [area, includes] : map.includes) {
        const std::vector<std::string>& deps = map.deps.at(area);
        for (const AreaInclude& include : includes) {
            const auto folder = map.folders.find(include.folder);
            if (folder == map.folders.end()) continue;  // not a header of an area
            const std::string& target = folder->second;
            included[area].insert(target);
            if (target == area || std::find(deps.begin(), deps.end(), target) != deps.end()) continue;
            problems.push_back(include.file + ":" + std::to_string(include.line) + " includes " + include.header +
                               ", but the DEPS of " + area + " do not name " + target);
        }
    }

    for (const auto& [area, deps] : map.deps) {
        const std::set<std::string>& uses = included[area];
        const auto reasons = map.linkOnly.find(area);
        auto reasonFor = [&](const std::string& dep) -> const std::string* {
            if (reasons == map.linkOnly.end()) return nullptr;
            const auto found = reasons->second.find(dep);
            return found == reasons->second.end() ? nullptr : &found->second;
        };
        for (const std::string& dep : deps) {
            if (uses.contains(dep) || !map.deps.contains(dep)) continue;
            const std::string* reason = reasonFor(dep);
            if (reason == nullptr || reason->empty())
                problems.push_back("DEPS of " + area + " names " + dep + ", but no file of " + area +
                                   " includes a header of " + dep +
                                   " (a need to link it only is said in a comment \"# link-only " + dep + ": why\")");
        }
        if (reasons == map.linkOnly.end()) continue;
        for (const auto& [dep, reason] : reasons->second) {
            if (std::find(deps.begin(), deps.end(), dep) == deps.end())
                problems.push_back("a link-only comment of " + area + " names " + dep + ", which its DEPS do not");
            else if (uses.contains(dep))
                problems.push_back("a link-only comment of " + area + " names " + dep + ", but " + area +
                                   " includes a header of " + dep);
        }
    }
    return problems;
}

}  // namespace yelto::test
