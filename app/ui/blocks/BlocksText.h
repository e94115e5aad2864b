#pragma once
// The Blocks screen's texts for QML (K-style singleton `BlocksText`): thin
// calls into the plain logic with the app state's values, the zone and the
// locale. `locale` and `zone` are empty for the user's own; the gallery and
// the tests fix them so that pictures and texts are stable.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqml.h>

#include "app/ui/blocks/logic/BlocksScreenModel.h"
#include "app/ui/blocks/logic/DurationEditorModel.h"
#include "app/ui/blocks/logic/NewBlockFormModel.h"

namespace kestrand::ui {

class BlocksText : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(BlocksText)
    QML_SINGLETON
    Q_PROPERTY(QString locale MEMBER locale_ NOTIFY settingsChanged)
    Q_PROPERTY(QString zone MEMBER zone_ NOTIFY settingsChanged)
    // The locale that dates are written in: `locale`, else the user's
    // time locale.
    Q_PROPERTY(QString timeLocale READ timeLocale NOTIFY settingsChanged)

public:
    explicit BlocksText(QObject* parent = nullptr) : QObject(parent) {}

    QString timeLocale() const;
    Q_INVOKABLE QString runningTitle(int blockCount) const;
    Q_INVOKABLE QString reachSummary(int siteCount, int appCount) const;
    Q_INVOKABLE QString countdownText(const QVariant& block, const QDateTime& now) const;
    Q_INVOKABLE QString timeRangeText(const QVariant& block, const QDateTime& now) const;
    Q_INVOKABLE double progress(const QVariant& block, const QDateTime& now) const;
    Q_INVOKABLE bool hasEnd(const QVariant& block) const;
    // {title, message, confirmTitle, cancelTitle}
    Q_INVOKABLE QVariantMap endEarlyQuestion(const QVariant& block) const;
    // The duration field's title: "2 hours", "Forever".
    Q_INVOKABLE QString durationText(const QVariantMap& duration) const;

Q_SIGNALS:
    void settingsChanged();

private:
    QString locale_;
    QString zone_;
};

// The screen's view models, made in QML (thin subclasses register them).
class BlocksScreenModelItem : public kestrand::BlocksScreenModel {
    Q_OBJECT
    QML_NAMED_ELEMENT(BlocksScreenModel)

public:
    using kestrand::BlocksScreenModel::BlocksScreenModel;
};
class NewBlockFormModelItem : public kestrand::NewBlockFormModel {
    Q_OBJECT
    QML_NAMED_ELEMENT(NewBlockFormModel)

public:
    using kestrand::NewBlockFormModel::NewBlockFormModel;
};
class DurationEditorModelItem : public kestrand::DurationEditorModel {
    Q_OBJECT
    QML_NAMED_ELEMENT(DurationEditorModel)

public:
    using kestrand::DurationEditorModel::DurationEditorModel;
};

}  // namespace kestrand::ui
