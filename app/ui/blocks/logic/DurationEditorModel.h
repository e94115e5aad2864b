#pragma once
// The duration editor's state while its popup is open. Every change writes
// the edited duration out through `edited`, so the form's summary follows
// each keystroke; closing the editor changes nothing more.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "app/ui/blocks/logic/DurationEditorLogic.h"

namespace kestrand {

class DurationEditorModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString amountText READ amountText WRITE setAmountText NOTIFY changed)
    Q_PROPERTY(QString unit READ unit NOTIFY changed)
    Q_PROPERTY(QString unitWord READ unitWord NOTIFY changed)
    // The unit list's rows in order (minutes, hours, days), each worded for
    // the typed amount as the field is: singular after exactly 1.
    Q_PROPERTY(QStringList unitWords READ unitWords NOTIFY changed)
    Q_PROPERTY(bool runsForever READ runsForever NOTIFY changed)
    Q_PROPERTY(bool isPickingUnit READ isPickingUnit NOTIFY changed)
    // The keyboard's place in the open unit list: the row that Up and Down
    // move to and that Return or Space picks. It opens on the chosen unit.
    Q_PROPERTY(QString placeUnit READ placeUnit NOTIFY changed)
    Q_PROPERTY(QVariantMap duration READ duration NOTIFY changed)
    Q_PROPERTY(QString endPreview READ endPreview NOTIFY changed)
    // An ICU locale id and a zone name; empty for the user's (the time
    // locale of userTimeLocale, the zone of the system).
    Q_PROPERTY(QString locale READ locale WRITE setLocale NOTIFY changed)
    Q_PROPERTY(QString zone READ zone WRITE setZone NOTIFY changed)

public:
    explicit DurationEditorModel(QObject* parent = nullptr);

    // Starts afresh from the form's duration.
    Q_INVOKABLE void open(const QVariantMap& duration);

    QString amountText() const;
    // Keeps only the first three number characters of the typed text.
    void setAmountText(const QString& typed);
    QString unit() const;
    QString unitWord() const;
    Q_INVOKABLE QString unitWordFor(const QString& unit) const;
    QStringList unitWords() const;
    bool runsForever() const { return state_.runsForever; }
    bool isPickingUnit() const { return isPickingUnit_; }
    QVariantMap duration() const;
    QString endPreview() const;

    Q_INVOKABLE void chooseTimed();
    Q_INVOKABLE void chooseForever();
    Q_INVOKABLE void toggleUnitList();
    Q_INVOKABLE void chooseUnit(const QString& unit);

    QString placeUnit() const;
    // Moves the place by `step` rows (-1 up, +1 down), stopping at the
    // first and the last row; nothing while the list is closed.
    Q_INVOKABLE void movePlace(int step);
    // Puts the place on a row (the keyboard went to it by Tab).
    Q_INVOKABLE void setPlace(const QString& unit);
    // Chooses the unit at the place, as a click on its row does.
    Q_INVOKABLE void pickPlace();

    QString locale() const { return locale_; }
    void setLocale(const QString& locale);
    QString zone() const { return zone_; }
    void setZone(const QString& zone);

Q_SIGNALS:
    void changed();
    void edited(const QVariantMap& duration);

private:
    void write();

    DurationEditorLogic::State state_;
    bool isPickingUnit_ = false;
    DurationUnit place_ = DurationUnit::hours;
    QString locale_;
    QString zone_;
};

}  // namespace kestrand
