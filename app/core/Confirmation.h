#pragma once
// One pending yes/no question that a screen asks and the root view shows
// in the confirmation dialog. The state object only holds it; the action
// runs when the user confirms (AppState::confirm()).
//
// QML reads the texts as properties of the value in AppState.confirmation;
// C++ (and the QML wrappers of app/ui, which may turn a JavaScript
// function into the action) build it with an action.

#include <QMetaType>
#include <QString>
#include <functional>

namespace kestrand {

class Confirmation {
    Q_GADGET
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString message MEMBER message)
    Q_PROPERTY(QString confirmTitle MEMBER confirmTitle)
    Q_PROPERTY(QString cancelTitle MEMBER cancelTitle)

public:
    // A new question with a fresh id.
    Confirmation();
    Confirmation(QString title, QString message, QString confirmTitle, QString cancelTitle,
                 std::function<void()> action);

    QString id() const { return id_; }

    QString title;
    QString message;
    QString confirmTitle;
    QString cancelTitle;
    std::function<void()> action;

private:
    QString id_;
};

}  // namespace kestrand

Q_DECLARE_METATYPE(kestrand::Confirmation)
