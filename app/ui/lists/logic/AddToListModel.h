#pragma once
// Local state of the add-to-list dialog: the typed text, the installed
// apps (read once per showing, off the main thread), the ticked apps and
// the app search. Add sends what was picked once; a second press of the
// button (a double click) sends nothing more.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/model/BlockedApp.h"
#include "app/model/SiteList.h"
#include "app/model/WebsiteAddress.h"
#include "app/ui/lists/logic/ListValues.h"

Q_DECLARE_METATYPE(std::vector<kestrand::BlockedApp>)

namespace kestrand {

class AddToListModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString tab READ tab WRITE setTab NOTIFY changed)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
    Q_PROPERTY(QString websitesSummary READ websitesSummary NOTIFY changed)
    Q_PROPERTY(bool summaryIsAccent READ summaryIsAccent NOTIFY changed)
    Q_PROPERTY(int newAddressCount READ newAddressCount NOTIFY changed)
    Q_PROPERTY(int chosenAppCount READ chosenAppCount NOTIFY changed)
    Q_PROPERTY(QString addButtonTitle READ addButtonTitle NOTIFY changed)
    Q_PROPERTY(bool canAdd READ canAdd NOTIFY changed)
    Q_PROPERTY(bool isReadingApps READ isReadingApps NOTIFY changed)
    Q_PROPERTY(QString appSearch READ appSearch WRITE setAppSearch NOTIFY changed)
    // The rows change only with the apps, the search, the list or the
    // locale, never with a tick: a new model would throw the apps list
    // back to its top. The ticks are chosenAppIDs.
    Q_PROPERTY(QVariantList appRows READ appRows NOTIFY appRowsChanged)
    Q_PROPERTY(QStringList chosenAppIDs READ chosenAppIDs NOTIFY changed)
    Q_PROPERTY(QString appsMessage READ appsMessage NOTIFY changed)
    Q_PROPERTY(QString locale READ locale WRITE setLocale NOTIFY changed)

public:
    using AppScan = std::function<std::vector<BlockedApp>()>;

    explicit AddToListModel(QObject* parent = nullptr);

    // The list as it was when the dialog opened.
    void setList(SiteList list);
    // The same from QML (a list value of the app state).
    Q_INVOKABLE void setListValue(const QVariant& list);

    QString title() const;
    QString tab() const { return tab_; }
    void setTab(const QString& tab);
    QString text() const { return text_; }
    void setText(const QString& text);
    QString websitesSummary() const;
    bool summaryIsAccent() const;
    int newAddressCount() const { return static_cast<int>(newAddresses_.size()); }
    int chosenAppCount() const { return static_cast<int>(chosenApps_.size()); }
    QString addButtonTitle() const;
    bool canAdd() const;

    bool isReadingApps() const { return isReadingApps_; }
    QString appSearch() const { return appSearch_; }
    void setAppSearch(const QString& search);
    // {bundleID, name, path, isHeld} of the apps the search lets through.
    QVariantList appRows() const;
    // The ticked apps' ids.
    QStringList chosenAppIDs() const;
    QString appsMessage() const;
    QString locale() const { return locale_; }
    void setLocale(const QString& locale);

    // Reads the installed apps on a worker thread; the result arrives on
    // this object's thread, and not at all when the dialog is gone by then.
    void loadApps(AppScan scan);
    Q_INVOKABLE void loadInstalledApps();

    Q_INVOKABLE void toggleApp(const QString& bundleID);
    // The Add button: sends addWanted once with the new addresses and the
    // ticked apps (also those the search hides), in the order read.
    Q_INVOKABLE bool add();

Q_SIGNALS:
    void changed();
    void appRowsChanged();
    void appsRead();
    void addWanted(const QStringList& hosts, const std::vector<kestrand::BlockedApp>& apps);
    // The same, with the apps as the app state takes them (AppState.addApps).
    void addValuesWanted(const QStringList& hosts, const QVariantList& apps);

private:
    void takeApps(std::vector<BlockedApp> apps);

    SiteList list_;
    QString tab_ = QStringLiteral("websites");
    QString text_;
    WebsiteAddress::Reading reading_;
    std::vector<std::string> newAddresses_;
    std::vector<BlockedApp> apps_;
    bool isReadingApps_ = true;
    std::set<std::string> chosenApps_;
    QString appSearch_;
    QString locale_;
    bool hasAdded_ = false;
};

}  // namespace kestrand
