// One launch of the app as far as its single instance goes: claims the
// socket given as the first argument ("--background" as the second makes
// it a background launch), prints "app" or "other" and, as the app, keeps
// running and prints "show" for each request to show its window, until it
// is ended or 20 s have passed.

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

#include "app/ui/shell/SingleInstance.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) return 2;
    const bool background = argc > 2 && QByteArray(argv[2]) == "--background";
    kestrand::ui::SingleInstance instance(QString::fromLocal8Bit(argv[1]));
    const bool first = instance.claim(!background);
    std::printf("%s\n", first ? "app" : "other");
    std::fflush(stdout);
    if (!first) return 0;
    QObject::connect(&instance, &kestrand::ui::SingleInstance::showRequested, [] {
        std::printf("show\n");
        std::fflush(stdout);
    });
    QTimer::singleShot(20000, &app, &QCoreApplication::quit);
    return app.exec();
}
