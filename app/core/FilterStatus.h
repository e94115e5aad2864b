#pragma once
// The filter's state as the installer reads it (FilterInstaller.status).
// On Linux: `on` is the filter unit enabled and active; `off` any other
// state of an installed unit, or no unit at all; `waitingForApproval` an
// activation refused for want of an administrator's authorisation;
// `needsApplicationsFolder` an app that does not run from its install
// prefix; `failed` carries the error's message. QML reads `kind`, `name`
// and `message`. Equal when case and message are.

#include <QMetaType>
#include <QString>
#include <string>

namespace kestrand {

class FilterStatus {
    Q_GADGET
    Q_PROPERTY(Kind kind READ kind)
    Q_PROPERTY(QString name READ name)
    Q_PROPERTY(QString message READ message)

public:
    enum class Kind { unknown, off, waitingForApproval, needsApplicationsFolder, on, failed };
    Q_ENUM(Kind)

    FilterStatus() = default;
    static FilterStatus unknown() { return {}; }
    static FilterStatus off() { return FilterStatus(Kind::off, {}); }
    static FilterStatus waitingForApproval() { return FilterStatus(Kind::waitingForApproval, {}); }
    static FilterStatus needsApplicationsFolder() { return FilterStatus(Kind::needsApplicationsFolder, {}); }
    static FilterStatus on() { return FilterStatus(Kind::on, {}); }
    static FilterStatus failed(std::string message) { return FilterStatus(Kind::failed, std::move(message)); }

    Kind kind() const { return kind_; }
    const std::string& text() const { return message_; }
    QString name() const;
    QString message() const { return QString::fromStdString(message_); }

    friend bool operator==(const FilterStatus&, const FilterStatus&) = default;

private:
    FilterStatus(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
    Kind kind_ = Kind::unknown;
    std::string message_;
};

}  // namespace kestrand

Q_DECLARE_METATYPE(kestrand::FilterStatus)
