// The app's next start, as far as the appearance goes: starts the shared
// appearance as the app's entry does and prints the choice it read and
// whether the windows draw dark ("dark dark", "light light", ...).
#include <QCoreApplication>

#include <cstdio>

#include "app/ui/kit/Appearance.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("studio.velno"));
    QCoreApplication::setApplicationName(QStringLiteral("Kestrand"));
    auto* appearance = kestrand::ui::Appearance::shared();
    appearance->start(nullptr);
    std::printf("%s %s\n", appearance->choice().toUtf8().constData(), appearance->isDark() ? "dark" : "light");
    return 0;
}
