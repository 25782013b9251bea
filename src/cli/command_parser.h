#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"

namespace yelto {

// The grammar of the command line. The first argument is the command word; each command reads
// the rest with its own rule. An option takes its value from the next argument. Words and
// options compare exactly (canonically equivalent Unicode forms count as equal).
//
// Every failure is a YeltoError::usage whose message is the localised "cli.usage." text in the
// current language, filled with the offending word, option or value; the first failing rule
// ends the parse.
namespace CommandParser {

// The arguments after the program name. No arguments at all give help.
Command parse(const std::vector<std::string>& arguments);

// The arguments after "ocr".
OCRCommand parseOCR(const std::vector<std::string>& arguments);

// The arguments after "compress".
CompressCommand parseCompress(const std::vector<std::string>& arguments);

// The window-query parsing the screen tools share (screen/device_types.h).
using yelto::parseWindow;

// "x,y,width,height" in points; empty pieces are dropped and pieces trimmed of spaces.
// x and y at least 0, width and height above 0.
Rect parseRegion(std::string_view text);

// For commands whose only option is "--json": no arguments give false, exactly "--json" true.
bool onlyJSONFlag(const std::vector<std::string>& arguments, std::string_view word);

}  // namespace CommandParser

}  // namespace yelto
