#pragma once

#include <gtest/gtest.h>

#include "core/error.h"
#include "core/tool.h"

namespace yelto::test {

// The YeltoError a tool call throws; a test failure when it throws none.
inline YeltoError callError(const MCPTool& tool, const JSONValue::Object& arguments) {
    try {
        tool.call(arguments);
    } catch (const YeltoError& e) {
        return e;
    }
    ADD_FAILURE() << "no error";
    return YeltoError::failed("");
}

// The YeltoError a call throws as the server makes it: the input schema's rules checked first,
// except those the tool checks itself; a test failure when it throws none.
inline YeltoError servedCallError(const MCPTool& tool, const JSONValue::Object& arguments) {
    try {
        if (tool.checksArguments()) SchemaCheck::check(tool.definition().inputSchema, arguments, tool.ownChecks());
        tool.call(arguments);
    } catch (const YeltoError& e) {
        return e;
    }
    ADD_FAILURE() << "no error";
    return YeltoError::failed("");
}

// The YeltoError any call throws; a test failure when it throws none.
template <class F>
YeltoError errorOf(F&& f) {
    try {
        f();
    } catch (const YeltoError& e) {
        return e;
    }
    ADD_FAILURE() << "no error";
    return YeltoError::failed("");
}

}  // namespace yelto::test
