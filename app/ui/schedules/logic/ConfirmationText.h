#pragma once
// The four texts of a yes/no question the app asks in its confirmation
// dialog. The screen pairs them with the action to run on "yes".

#include <string>

namespace kestrand::ui {

struct ConfirmationText {
    std::string title;
    std::string message;
    std::string confirmTitle;
    std::string cancelTitle;

    friend bool operator==(const ConfirmationText&, const ConfirmationText&) = default;
};

}  // namespace kestrand::ui
