/*
 * Each subclass adds only a QML registration to a model from the logic folder and inherits its
 * constructors, so behaviour is changed in the base classes, not here.
 */
#pragma once
// The Lists screen's view models, made in QML (thin subclasses register them).

#include <QtQml/qqml.h>

#include "app/ui/lists/logic/AddToListModel.h"
#include "app/ui/lists/logic/ListDetailModel.h"
#include "app/ui/lists/logic/ListsScreenModel.h"

namespace kestrand::ui {

// QML writes the name without the Item suffix: ListsScreenModel there creates a
// ListsScreenModelItem.
class ListsScreenModelItem : public kestrand::ListsScreenModel {
    Q_OBJECT
    QML_NAMED_ELEMENT(ListsScreenModel)

public:
    using kestrand::ListsScreenModel::ListsScreenModel;
};
class ListDetailModelItem : public kestrand::ListDetailModel {
    Q_OBJECT
    QML_NAMED_ELEMENT(ListDetailModel)

public:
    using kestrand::ListDetailModel::ListDetailModel;
};
class AddToListModelItem : public kestrand::AddToListModel {
    Q_OBJECT
    QML_NAMED_ELEMENT(AddToListModel)

public:
    using kestrand::AddToListModel::AddToListModel;
};

}  // namespace kestrand::ui
