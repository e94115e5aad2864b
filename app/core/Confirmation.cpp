/*
 * Gives every newly built question its own random id; copies keep it, so the id askConfirmation
 * returned still matches the one confirmationAccepted sends later.
 */
#include "app/core/Confirmation.h"

#include "platform/Uuid.h"

namespace kestrand {

Confirmation::Confirmation() : id_(QString::fromStdString(Uuid::random().text())) {}

Confirmation::Confirmation(QString title, QString message, QString confirmTitle, QString cancelTitle,
                           std::function<void()> action)
    : title(std::move(title)),
      message(std::move(message)),
      confirmTitle(std::move(confirmTitle)),
      cancelTitle(std::move(cancelTitle)),
      action(std::move(action)),
      id_(QString::fromStdString(Uuid::random().text())) {}

}  // namespace kestrand
