#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "support/test_support.h"

namespace yelto::test {

using Members = std::vector<std::pair<std::string, std::string>>;

// Writes a ZIP archive with the members in order, through Python's zipfile.
inline std::string writeZip(const TempDir& dir, const std::string& name, const Members& members) {
    JSONValue::Array list;
    for (const auto& [member, content] : members) list.push_back(JSONValue::array({member, content}));
    const std::string path = dir.file(name);
    const std::optional<std::string> input =
        writeJSON(JSONValue::object({{"path", path}, {"members", std::move(list)}}));
    const ProcessOutput r = runProcess(
        {"/usr/bin/python3", "-c",
         "import sys, json, zipfile\n"
         "d = json.load(sys.stdin)\n"
         "with zipfile.ZipFile(d['path'], 'w', zipfile.ZIP_DEFLATED) as z:\n"
         "    for k, v in d['members']: z.writestr(k, v)\n"},
        input.value_or(""));
    EXPECT_EQ(r.status, 0) << r.err;
    return path;
}

// A one-page PDF with an author and one line of text, its cross-reference offsets computed.
inline std::string writePDF(const TempDir& dir, const std::string& name, const std::string& words) {
    const std::string stream = "BT /F1 12 Tf 20 100 Td (" + words + ") Tj ET";
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Author (Kim) /Producer (hand) >>",
    };
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t o : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R /Info 6 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return dir.write(name, pdf);
}

// The same page as writePDF, but in PDF 1.5 form as Word saves it: the document information
// (author Kim) sits in a compressed object stream and the cross-reference is a stream.
inline std::string writeObjectStreamPDF(const TempDir& dir, const std::string& name, const std::string& words) {
    const std::string path = dir.file(name);
    const ProcessOutput r = runProcess(
        {"/usr/bin/python3", "-c",
         "import sys, zlib\n"
         "words, path = sys.argv[1].encode(), sys.argv[2]\n"
         "content = b'BT /F1 12 Tf 20 100 Td (' + words + b') Tj ET'\n"
         "objs = {1: b'<< /Type /Catalog /Pages 2 0 R >>', 2: b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>',\n"
         "  3: b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R'\n"
         "     b' /Resources << /Font << /F1 5 0 R >> >> >>',\n"
         "  4: b'<< /Length %d >>\\nstream\\n' % len(content) + content + b'\\nendstream',\n"
         "  5: b'<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>'}\n"
         "head = b'6 0 '\n"
         "packed = zlib.compress(head + b'<< /Author (Kim) /Producer (hand) >>')\n"
         "objs[7] = b'<< /Type /ObjStm /N 1 /First %d /Filter /FlateDecode /Length %d >>\\nstream\\n' % (len(head), "
         "len(packed)) + packed + b'\\nendstream'\n"
         "pdf, at = b'%PDF-1.5\\n', {}\n"
         "for n, o in objs.items():\n"
         "    at[n] = len(pdf)\n"
         "    pdf += b'%d 0 obj\\n' % n + o + b'\\nendobj\\n'\n"
         "at[8] = len(pdf)\n"
         "rows = b'\\x00\\x00\\x00\\x00\\x00\\xff\\xff'\n"
         "for n in range(1, 9):\n"
         "    rows += b'\\x02' + (7).to_bytes(4, 'big') + b'\\x00\\x00' if n == 6 else "
         "b'\\x01' + at[n].to_bytes(4, 'big') + b'\\x00\\x00'\n"
         "xref = zlib.compress(rows)\n"
         "pdf += b'8 0 obj\\n<< /Type /XRef /Size 9 /W [1 4 2] /Root 1 0 R /Info 6 0 R /Filter /FlateDecode /Length %d >>'"
         " % len(xref) + b'\\nstream\\n' + xref + b'\\nendstream\\nendobj\\nstartxref\\n%d\\n%%%%EOF\\n' % at[8]\n"
         "open(path, 'wb').write(pdf)\n",
         words, path},
        "");
    EXPECT_EQ(r.status, 0) << r.err;
    return path;
}

// PATH holds only links to the named programs while the value lives.
class NarrowPath {
public:
    NarrowPath(const TempDir& dir, const std::vector<std::string>& programs) {
        const std::string bin = dir.file("bin");
        std::filesystem::create_directories(bin);
        for (const std::string& p : programs) std::filesystem::create_symlink("/usr/bin/" + p, bin + "/" + p);
        if (const char* old = std::getenv("PATH")) old_ = old;
        setenv("PATH", bin.c_str(), 1);
    }
    ~NarrowPath() { setenv("PATH", old_.c_str(), 1); }
    NarrowPath(const NarrowPath&) = delete;
    NarrowPath& operator=(const NarrowPath&) = delete;

private:
    std::string old_;
};

}  // namespace yelto::test
