/*
 * Joins the services' current state with the rules in SetupStep and hands the result to QML as
 * maps, texts and flags. Steps are computed anew for each read and again for each click, so a
 * click acts on the state of that moment, not on what was last drawn. Only isChecking_ is kept
 * here.
 */
#include "app/ui/settings/logic/SetupModel.h"

#include <QPointer>

namespace kestrand::ui {

namespace {

// fromStdString() reads UTF-8, which the curly quotes and apostrophes in the SetupStep texts need.
QString qt(const std::string& text) { return QString::fromStdString(text); }

QVariantMap stepMap(const SetupStep& step, bool busy) {
    QString progress = "checking";
    if (step.progress == SetupStep::Progress::done) progress = "done";
    if (step.progress == SetupStep::Progress::needsAction) progress = "needsAction";
    return {{"progress", progress},
            {"state", qt(step.state)},
            {"instruction", qt(step.instruction.value_or(""))},
            {"actionTitle", step.action ? qt(SetupStep::actionTitle(*step.action)) : QString()},
            {"action", step.action ? qt(SetupStep::actionWord(*step.action)) : QString()},
            {"busy", busy}};
}

}  // namespace

SetupModel::SetupModel(SettingsServices& services, QObject* parent) : QObject(parent), services_(services) {}

SetupStep SetupModel::daemon() const { return SetupStep::daemonStep(services_.service(), services_.places()); }

// `serviceAnswers` changes only the wording for a filter of unknown health. No action depends on
// it, so the step and the banner lead to the same command.
SetupStep SetupModel::filter(bool serviceAnswers) const {
    return SetupStep::filterStep(services_.filter(), services_.filterHealth(), serviceAnswers, services_.places());
}

QVariantMap SetupModel::daemonStep() const { return stepMap(daemon(), services_.serviceBusy()); }

QVariantMap SetupModel::filterStep() const {
    return stepMap(filter(services_.service().answers()), services_.filterBusy());
}

// The banner takes the service as answering.
QVariantMap SetupModel::filterBannerStep() const { return stepMap(filter(true), services_.filterBusy()); }

bool SetupModel::showsDaemonBanner() const { return SetupStep::showsDaemonBanner(services_.service(), services_.places()); }

QString SetupModel::daemonBannerMessage() const { return qt(SetupStep::daemonBannerMessage(services_.service())); }

bool SetupModel::showsFilterBanner() const {
    return SetupStep::showsFilterBanner(services_.filter(), services_.filterHealth(), services_.places());
}

QString SetupModel::filterBannerMessage() const {
    return qt(SetupStep::filterBannerMessage(services_.filter(), services_.filterHealth(), services_.places()));
}

QString SetupModel::dialogTitle() const {
    return qt(SetupStep::dialogTitle(daemon(), filter(services_.service().answers())));
}

QString SetupModel::dialogMessage() const { return qt(SetupStep::dialogMessage()); }

bool SetupModel::bothDone() const { return SetupStep::bothDone(daemon(), filter(services_.service().answers())); }

QString SetupModel::closeTitle() const {
    return qt(SetupStep::closeButtonTitle(daemon(), filter(services_.service().answers())));
}

void SetupModel::performDaemon() {
    // daemonStep() offers turnOn or nothing, so having an action is enough to know which command
    // to send.
    if (daemon().action && !services_.serviceBusy()) services_.installService();
}

void SetupModel::performFilter() { performFilterAction(filter(services_.service().answers()).action); }

void SetupModel::performFilterBanner() { performFilterAction(filter(true).action); }

void SetupModel::performFilterAction(std::optional<SetupStep::Action> action) {
    // The busy test comes at the click because the filter's command may have started after the
    // button was drawn.
    if (!action || services_.filterBusy()) return;
    if (*action == SetupStep::Action::restart) return services_.restartFilter();
    services_.turnOnFilter();
}

void SetupModel::checkAgain() {
    if (isChecking_) return;
    // Set before the call, since the services may run the callback inside checkAgain(), as the
    // do-nothing fallback does. Set afterwards, the flag would stay true and refuse further
    // checks.
    isChecking_ = true;
    emit changed();
    QPointer<SetupModel> self(this);
    services_.checkAgain([self] {
        if (!self) return;
        self->isChecking_ = false;
        emit self->changed();
    });
}

}  // namespace kestrand::ui
