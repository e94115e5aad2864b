/*
 * Writes a peek result or a verdict as short text when an expectation fails, such as
 * needMore(512). gtest finds PrintTo through the argument's namespace, so both overloads have to
 * stay in kestrand.
 */
#pragma once
// Readable gtest output for the filter's result types.

#include <ostream>

#include "filter/FlowVerdict.h"
#include "filter/PeekResult.h"

namespace kestrand {

inline void PrintTo(const PeekResult& r, std::ostream* os) {
    switch (r.kind) {
    case PeekResult::Kind::found: *os << "found"; break;
    case PeekResult::Kind::needMore: *os << "needMore(" << r.byteCount << ")"; break;
    case PeekResult::Kind::readOn: *os << "readOn(" << r.byteCount << ")"; break;
    case PeekResult::Kind::giveUp: *os << "giveUp"; break;
    case PeekResult::Kind::unreadable: *os << "unreadable"; break;
    }
    // Names follow whatever the kind is, each in quotes, so a found result with one name reads:
    // found "blocked.test".
    for (const auto& name : r.names) *os << " \"" << name << "\"";
}

inline void PrintTo(const FlowVerdict& v, std::ostream* os) {
    switch (v.kind) {
    case FlowVerdict::Kind::allow: *os << "allow"; break;
    case FlowVerdict::Kind::drop: *os << "drop"; break;
    case FlowVerdict::Kind::needMoreBytes: *os << "needMoreBytes(" << v.byteCount << ")"; break;
    case FlowVerdict::Kind::readOn: *os << "readOn(" << v.byteCount << ")"; break;
    }
}

}  // namespace kestrand
