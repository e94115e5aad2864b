#pragma once
// The texts of a yes/no question that a screen hands to the shell's
// confirmation dialog; the action stays with the screen.

#include <string>

namespace kestrand {

struct ConfirmationText {
    std::string title;
    std::string message;
    std::string confirmTitle;
    std::string cancelTitle;

    friend bool operator==(const ConfirmationText&, const ConfirmationText&) = default;
};

}  // namespace kestrand
