// Start-up of the app: cold start to the first frame of the main window
// (from the process's exec and from main()), resident memory after start,
// and a warm reload of the window. Offscreen with the software renderer,
// against the real state object with no service running.
//
//   AppStartBench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <time.h>
#include <unistd.h>

#include <chrono>
#include <memory>

#include "KestrandQmlImports.h"
#include "app/core/AppState.h"
#include "app/ui/kit/Appearance.h"
#include "app/ui/kit/ClickOutside.h"
#include "app/ui/kit/KeyboardUse.h"
#include "app/ui/kit/KitEngine.h"
#include "app/ui/shell/AppLauncher.h"

namespace {

struct StartFigures {
    double sinceExecMs = 0;
    double sinceMainMs = 0;
    double rssAtFirstFrameMb = 0;
    double rssSettledMb = 0;
};
StartFigures figures;

// Milliseconds since the process started, from /proc/self/stat (in clock
// ticks since boot) and the boot-time clock.
double msSinceExec() {
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray text = stat.readAll();
    // Fields after the command name, which is in parentheses.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    const double startTicks = fields.value(19).toDouble();  // field 22 overall
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const double nowMs = static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
    return nowMs - startTicks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double residentMb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

bool waitForFrame(QQuickWindow& window) {
    bool swapped = false;
    auto connection = QObject::connect(&window, &QQuickWindow::frameSwapped, [&] { swapped = true; });
    QElapsedTimer limit;
    limit.start();
    while (!swapped && limit.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QObject::disconnect(connection);
    return swapped;
}

void BM_ColdStartToFirstFrame(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(figures.sinceExecMs / 1000.0);
    state.counters["since_exec_ms"] = figures.sinceExecMs;
    state.counters["since_main_ms"] = figures.sinceMainMs;
    state.counters["rss_first_frame_MB"] = figures.rssAtFirstFrameMb;
    state.counters["rss_settled_MB"] = figures.rssSettledMb;
}
BENCHMARK(BM_ColdStartToFirstFrame)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// A second main window in the same process, to its first frame: the QML
// is compiled and cached, the fonts are loaded.
void BM_WarmWindowToFirstFrame(benchmark::State& state) {
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    kestrand::ui::prepareEngine(engine);
    for (auto _ : state) {
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Kestrand/Shell/MainWindow.qml")));
        std::unique_ptr<QObject> object(component.create());
        auto* window = qobject_cast<QQuickWindow*>(object.get());
        if (!window) {
            state.SkipWithError("the main window does not load");
            return;
        }
        window->show();
        if (!waitForFrame(*window)) {
            state.SkipWithError("no frame");
            return;
        }
        window->hide();
    }
}
BENCHMARK(BM_WarmWindowToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    const auto mainStart = std::chrono::steady_clock::now();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    QTemporaryDir home;
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
        qputenv(name, home.path().toUtf8());
    }
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("studio.velno"));
    QCoreApplication::setApplicationName(QStringLiteral("Kestrand"));
    kestrand::ui::loadFonts();
    kestrand::ui::Appearance::shared()->start(nullptr);
    kestrand::ui::KeyboardUse::shared();
    kestrand::ui::ClickOutside::install();
    auto appState = kestrand::AppState::makeForApp();
    kestrand::ui::registerCoreObject("AppState", appState.get());

    kestrand::ui::AppLauncher launcher;
    if (!launcher.launch({.showWindow = true, .withTray = false}) || !launcher.mainWindow()) return 1;
    if (!waitForFrame(*launcher.mainWindow())) return 1;
    figures.sinceExecMs = msSinceExec();
    figures.sinceMainMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - mainStart).count();
    figures.rssAtFirstFrameMb = residentMb();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 1000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    figures.rssSettledMb = residentMb();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
