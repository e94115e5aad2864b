#pragma once
// The app's updater: mirrors whether it checks automatically and when it
// last checked, checks on demand, and holds every update back while the
// install is locked (the service sets the immutable flag on the install
// prefix while anything blocks). On Linux the package manager updates
// Kestrand, so the backend finds nothing; the package's own pre-install step
// refuses with the same text (updateRefusalText).
// Main thread only.

#include <QObject>
#include <QDateTime>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/ContinuousClock.h"
#include "app/core/ContinuousWaits.h"
#include "app/core/UpdateBackend.h"
#include "platform/Date.h"
#include "platform/Log.h"

namespace kestrand {

inline constexpr std::string_view updateErrorDomain = "studio.velno.Kestrand.updates";
inline constexpr int updateRefusedWhileLocked = 1;
inline constexpr std::string_view updateRefusalText = KESTRAND_UPDATE_REFUSAL;

struct UpdateError {
    std::string domain;
    int code = 0;
    std::string description;
    friend bool operator==(const UpdateError&, const UpdateError&) = default;
};

class Updater : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool automaticChecks READ automaticChecks WRITE setAutomaticChecks NOTIFY automaticChecksChanged)
    Q_PROPERTY(QDateTime lastCheck READ lastCheckTime NOTIFY lastCheckChanged)
    // What a check on demand has to tell the person; empty when the
    // backend shows its own answer.
    Q_PROPERTY(QString checkNote READ checkNoteText NOTIFY checkNoteChanged)

public:
    using Wait = std::function<void(std::chrono::milliseconds delay, std::function<void()> then)>;
    using BackendFactory = std::function<std::unique_ptr<UpdateBackend>(Updater&)>;

    static constexpr std::chrono::milliseconds lockPollInterval{30000};
    static constexpr const char* packageManagerNote = "Your system\u2019s package manager updates Kestrand.";

    // `bundle`: the install prefix; `makeBackend` makes the controller at start.
    // A postponed install looks at the lock again every 30 s of continuous
    // time (`continuous`, the system's clock by default), or through `wait`.
    Updater(std::filesystem::path bundle, BackendFactory makeBackend, Wait wait = {}, QObject* parent = nullptr);
    Updater(std::filesystem::path bundle, BackendFactory makeBackend, ContinuousClock& continuous,
            QObject* parent = nullptr);
    ~Updater() override;

    static Updater& shared();

    bool automaticChecks() const { return automaticChecks_; }
    const std::optional<Date>& lastCheck() const { return lastCheck_; }
    QDateTime lastCheckTime() const;
    UpdateBackend* controller() const { return controller_.get(); }
    const std::string& checkNote() const { return checkNote_; }
    QString checkNoteText() const { return QString::fromStdString(checkNote_); }

    Q_INVOKABLE void start();
    Q_INVOKABLE void setAutomaticChecks(bool on);
    // Asks the backend to check; one that leaves updates to the package
    // manager gets the note that says so.
    Q_INVOKABLE void checkNow();
    Q_INVOKABLE void dismissCheckNote();
    bool isAppLocked() const;

    // The backend's three questions.
    void didFinishUpdateCycle();
    // None: the update may proceed; else the refusal.
    std::optional<UpdateError> refuseWhileLocked(const std::string& version);
    // True: the install waits; `install` is called once when the lock ends.
    bool postponeInstallWhileLocked(const std::string& version, std::function<void()> install);

signals:
    void automaticChecksChanged();
    void lastCheckChanged();
    void checkNoteChanged();

private:
    void setLastCheck(std::optional<Date> date);
    void setCheckNote(std::string note);
    void waitForUnlock(std::string version, std::function<void()> install);

    std::filesystem::path bundle_;
    BackendFactory makeBackend_;
    Wait wait_;
    ContinuousWaits waits_;
    std::unique_ptr<UpdateBackend> controller_;
    std::optional<Date> lastCheck_;
    bool automaticChecks_ = true;
    std::string checkNote_;
    Log log_{"updates"};
};

}  // namespace kestrand
