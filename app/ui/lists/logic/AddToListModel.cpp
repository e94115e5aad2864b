/*
 * Holds the state of the add-to-list dialog and leaves the decisions to AddToListLogic. Setters
 * store their input, refresh what derives from it and emit changed(), with appRowsChanged() as
 * well where the app rows may differ; the getters compute their texts and rows afresh on each
 * call. The app scan runs on a pool thread and hands its result back through takeApps on the main
 * thread. add() ends the flow by emitting the chosen addresses and apps.
 */
#include "app/ui/lists/logic/AddToListModel.h"

#include <QCoreApplication>
#include <QLocale>
#include <QPointer>
#include <QRunnable>
#include <QThreadPool>

#include "app/model/InstalledApps.h"
#include "app/ui/common/logic/ValueFields.h"
#include "app/ui/lists/logic/AddToListLogic.h"

namespace kestrand {

AddToListModel::AddToListModel(QObject* parent) : QObject(parent) {}

void AddToListModel::setList(SiteList list) {
    list_ = std::move(list);
    // What is new depends on both the list and the typed text, so setText does the same; the
    // stored reading spares parsing the text again here.
    newAddresses_ = AddToListLogic::newAddresses(list_, reading_);
    Q_EMIT changed();
    Q_EMIT appRowsChanged();
}

void AddToListModel::setListValue(const QVariant& list) {
    // A value that does not convert to a list leaves the current one in place.
    if (auto l = qtvalues::siteList(list)) setList(std::move(*l));
}

QString AddToListModel::title() const { return qtvalues::text(AddToListLogic::dialogTitle(list_)); }

void AddToListModel::setTab(const QString& tab) {
    // A name other than the two panes' is ignored.
    if (tab_ == tab || (tab != QLatin1String("websites") && tab != QLatin1String("apps"))) return;
    tab_ = tab;
    // The apps pane comes back with an empty search; the ticks stay.
    if (tab_ == QLatin1String("apps") && !appSearch_.isEmpty()) {
        appSearch_.clear();
        Q_EMIT appRowsChanged();
    }
    Q_EMIT changed();
}

void AddToListModel::setText(const QString& text) {
    if (text_ == text) return;
    text_ = text;
    reading_ = WebsiteAddress::read(text_.toStdString());
    newAddresses_ = AddToListLogic::newAddresses(list_, reading_);
    Q_EMIT changed();
}

QString AddToListModel::websitesSummary() const {
    return qtvalues::text(AddToListLogic::websitesSummary(text_.toStdString(), reading_, newAddresses_.size()));
}

bool AddToListModel::summaryIsAccent() const {
    return AddToListLogic::summaryIsAccent(text_.toStdString(), newAddresses_.size());
}

QString AddToListModel::addButtonTitle() const {
    return qtvalues::text(AddToListLogic::addButtonTitle(newAddresses_.size(), chosenApps_.size()));
}

bool AddToListModel::canAdd() const {
    // Once add() has gone through, this stays false whatever is typed or ticked later.
    return !hasAdded_ && AddToListLogic::canAdd(newAddresses_.size(), chosenApps_.size());
}

void AddToListModel::setAppSearch(const QString& search) {
    if (appSearch_ == search) return;
    appSearch_ = search;
    Q_EMIT changed();
    Q_EMIT appRowsChanged();
}

void AddToListModel::setLocale(const QString& locale) {
    if (locale_ == locale) return;
    locale_ = locale;
    Q_EMIT changed();
    Q_EMIT appRowsChanged();
}

QVariantList AddToListModel::appRows() const {
    // Without a set locale the system default decides how case is ignored; appsMessage must choose
    // the same way, or its count could disagree with the rows.
    const std::string locale = (locale_.isEmpty() ? QLocale().name() : locale_).toStdString();
    const auto held = AddToListLogic::heldApps(list_);
    QVariantList rows;
    for (const auto& app : AddToListLogic::filteredApps(apps_, appSearch_.toStdString(), locale)) {
        QVariantMap row = qtvalues::appMap(app);
        // Rows carry whether the list already holds the app but not whether it is ticked; ticks
        // are read from chosenAppIDs.
        row[QStringLiteral("isHeld")] = held.contains(app.bundleID);
        rows.append(row);
    }
    return rows;
}

QStringList AddToListModel::chosenAppIDs() const {
    QStringList ids;
    for (const auto& id : chosenApps_) ids << qtvalues::text(id);
    return ids;
}

QString AddToListModel::appsMessage() const {
    const std::string locale = (locale_.isEmpty() ? QLocale().name() : locale_).toStdString();
    const auto filtered = AddToListLogic::filteredApps(apps_, appSearch_.toStdString(), locale);
    return qtvalues::text(AddToListLogic::appsMessage(isReadingApps_, apps_.size(), filtered.size()));
}

void AddToListModel::loadApps(AppScan scan) {
    // The worker only carries this pointer along; it is tested and used on the main thread, where
    // the model may have been destroyed by then.
    QPointer<AddToListModel> self(this);
    QThreadPool::globalInstance()->start(QRunnable::create([self, scan = std::move(scan)] {
        // The scan runs off the main thread, so it must not touch the model or other main-thread
        // objects.
        auto apps = scan();
        // Back on the main thread, where the dialog lives; a dialog closed
        // meanwhile takes nothing.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, apps = std::move(apps)]() mutable {
                if (self) self->takeApps(std::move(apps));
            },
            Qt::QueuedConnection);
    }));
}

void AddToListModel::loadInstalledApps() { loadApps(&readInstalledApps); }

void AddToListModel::takeApps(std::vector<BlockedApp> apps) {
    apps_ = std::move(apps);
    // Cleared before the signals, so that a listener asking for appsMessage no longer gets the
    // reading text.
    isReadingApps_ = false;
    Q_EMIT changed();
    Q_EMIT appRowsChanged();
    Q_EMIT appsRead();
}

void AddToListModel::toggleApp(const QString& bundleID) {
    chosenApps_ = AddToListLogic::toggledChoice(chosenApps_, AddToListLogic::heldApps(list_), bundleID.toStdString());
    // appRowsChanged() is not needed, as a tick changes no row.
    Q_EMIT changed();
}

bool AddToListModel::add() {
    if (!canAdd()) return false;
    // Set before any signal goes out, so that a second click or a listener calling add() again
    // gets false and nothing is added twice.
    hasAdded_ = true;
    QStringList hosts;
    for (const auto& host : newAddresses_) hosts << qtvalues::text(host);
    Q_EMIT changed();
    const auto apps = AddToListLogic::chosenApps(apps_, chosenApps_);
    QVariantList appValues;
    for (const auto& app : apps) appValues.append(qtvalues::appValue(app));
    // Both signals carry the same choice, first with typed apps, then with the apps as QVariant
    // values; a listener connected to both would handle one add twice.
    Q_EMIT addWanted(hosts, apps);
    Q_EMIT addValuesWanted(hosts, appValues);
    return true;
}

}  // namespace kestrand
