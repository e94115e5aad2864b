/*
 * Builds a text from up to three pieces, where the middle one is a view into a shared string and
 * is not copied until text() joins them. Holding the owner keeps that view valid.
 */
#include "platform/ipc/WrittenValues.h"

#include <functional>

#include "platform/Precondition.h"

namespace kestrand::ipc {

WrittenValues WrittenValues::whole(std::string text) {
    WrittenValues values;
    values.before = std::move(text);
    return values;
}

WrittenValues WrittenValues::around(std::string before, std::shared_ptr<const std::string> owner,
                                    std::string_view part, std::string after) {
    // Plain <= on pointers into different strings has no specified result; std::less_equal gives a
    // total order. The null test comes first because the others read owner.
    const std::less_equal<const char*> notAfter;
    precondition(owner != nullptr && notAfter(owner->data(), part.data()) &&
                     notAfter(part.data() + part.size(), owner->data() + owner->size()),
                 "WrittenValues::around takes a part of the text it keeps alive");
    WrittenValues values;
    values.before = std::move(before);
    values.owner = std::move(owner);
    values.shared = part;
    values.after = std::move(after);
    return values;
}

std::string WrittenValues::text() const {
    std::string text;
    text.reserve(size());
    text += before;
    text += shared;
    text += after;
    return text;
}

}  // namespace kestrand::ipc
