/*
 * Fills an AddToListModel with numbered apps through its own loadApps(), so Quick Tests need no
 * installed ones.
 */
#include "support/AppsFixture.h"

#include <fmt/format.h>

#include "app/ui/lists/logic/AddToListModel.h"

namespace kestrand::ui::testing {

void AppsFixture::give(QObject* addToListModel, int count) {
    auto* model = qobject_cast<AddToListModel*>(addToListModel);
    if (model == nullptr) return;
    // The count is captured by value because the loader can run after give() has returned.
    model->loadApps([count] {
        std::vector<BlockedApp> apps;
        for (int i = 1; i <= count; ++i) {
            const std::string id = fmt::format("fixture-app-{:02d}.desktop", i);
            apps.push_back({id, fmt::format("App {:02d}", i), "/usr/share/applications/" + id});
        }
        return apps;
    });
}

}  // namespace kestrand::ui::testing
