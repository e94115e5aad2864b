/*
 * Builds a plain-text support report and puts it into the body of a mail draft. emailSupport calls
 * diagnosticsReport, which fixes the report time and the installation's facts, then starts the
 * listing command. The rest happens in callbacks: the listing's lines go to diagnosticsText, and
 * the finished text goes through supportMailBody and supportMailURL to the opener. The callers
 * therefore return before the report exists, and what the callbacks need is copied or moved into
 * them.
 */
#include "app/core/Diagnostics.h"

#include <QDate>
#include <QObject>
#include <QProcess>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QUrl>

#include <filesystem>
#include <memory>
#include <system_error>

#include "app/core/linux/TimeLocale.h"
#include "messages/Identifiers.h"
#include "messages/InfoFile.h"
#include "messages/InstallLayout.h"
#include "messages/MachServiceName.h"

#include <nlohmann/json.hpp>

namespace kestrand {

namespace {

// The value of KEY=value in os-release, with its shell quoting removed.
std::optional<std::string> osReleaseValue(std::string_view text, std::string_view key) {
    // Each pass cuts one line off the front of `text`. A last line without a line feed leaves an
    // empty view, which ends the loop.
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // The length test comes first so that line[key.size()] is in range. The '=' must follow
        // the key directly, so NAME does not match "NAMESPACE=x". "NAME=" passes with an empty
        // value, which osLine treats as missing.
        if (line.size() <= key.size() || !line.starts_with(key) || line[key.size()] != '=') continue;
        std::string_view value = line.substr(key.size() + 1);
        // The minimum of two characters keeps a lone quote from counting as both the opening and
        // the closing one.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
            const char quote = value.front();
            value = value.substr(1, value.size() - 2);
            std::string plain;
            for (std::size_t i = 0; i < value.size(); ++i) {
                // In double quotes a backslash is dropped and the character after it kept: "a\"b"
                // gives a"b. In single quotes it stays as it is, and so does one that ends the
                // value.
                if (quote == '"' && value[i] == '\\' && i + 1 < value.size()) ++i;
                plain.push_back(value[i]);
            }
            return plain;
        }
        return std::string(value);
    }
    return std::nullopt;
}

std::string lastCheckText(const std::optional<Date>& lastCheck, const Calendar& calendar, const QLocale& locale) {
    if (!lastCheck) return "none";
    const auto parts = calendar.components(*lastCheck);
    const QDate date(parts.year, parts.month, parts.day);
    const QTime time(parts.hour, parts.minute, parts.second);
    // The C locale's short date spells the month out; the report wants a
    // numeric date, so it reads ISO 8601 there.
    if (locale.language() == QLocale::C) {
        return (date.toString(Qt::ISODate) + QLatin1Char(' ') + time.toString(Qt::ISODate)).toStdString();
    }
    QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
    // Puts seconds into a format that has none, right after the minutes: "HH:mm" becomes
    // "HH:mm:ss" and "h:mm AP" becomes "h:mm:ss AP".
    if (!timeFormat.contains(QLatin1String("ss"))) timeFormat.replace(QLatin1String("mm"), QLatin1String("mm:ss"));
    return (locale.toString(date, QLocale::ShortFormat) + QLatin1Char(' ') + locale.toString(time, timeFormat))
        .toStdString();
}

// None means only that the file could not be read, which the report words as "missing". Text that
// is not a JSON object, and a build value that is absent or not a string, give "unknown".
std::optional<std::string> filterBuildIn(const InstallLayout& layout) {
    const auto text = InfoFile::readText(layout.infoFile(ids::filterProgram));
    if (!text) return std::nullopt;
    // With exceptions switched off, bad JSON yields a discarded value. That is no object, so the
    // next test catches it too.
    const auto object = nlohmann::json::parse(*text, nullptr, false);
    if (!object.is_object()) return "unknown";
    const auto found = object.find(std::string(ids::infoBuildKey));
    if (found == object.end() || !found->is_string()) return "unknown";
    return found->get<std::string>();
}

QByteArray encoded(const std::string& value) { return QUrl::toPercentEncoding(QString::fromStdString(value)); }

}  // namespace

std::string processorFamily() {
#if defined(__x86_64__)
    return "Intel";
#elif defined(__aarch64__)
    return "ARM";
#else
    return "other";
#endif
}

std::string osLine(std::string_view osRelease) {
    auto name = osReleaseValue(osRelease, "PRETTY_NAME");
    // An empty value counts as a missing one, so the choice falls from PRETTY_NAME to NAME to
    // "Linux". Empty text on x86-64 gives "Linux, Intel".
    if (!name || name->empty()) name = osReleaseValue(osRelease, "NAME");
    if (!name || name->empty()) name = "Linux";
    return *name + ", " + processorFamily();
}

DiagnosticsFacts DiagnosticsFacts::current() {
    DiagnosticsFacts facts;
    auto release = InfoFile::readText("/etc/os-release");
    if (!release) release = InfoFile::readText("/usr/lib/os-release");
    // The qualifier is needed: inside this member function a plain osLine names the string field,
    // not the free function.
    facts.osLine = kestrand::osLine(release ? *release : std::string());
    std::error_code error;
    // The error_code form does not throw. If the link cannot be read the path is empty, and the
    // report is still made.
    facts.appPath = std::filesystem::read_symlink("/proc/self/exe", error).string();
    facts.filterBuild = filterBuildIn(InstallLayout::ofRunningProgram());
    facts.filterServiceName = machServiceName();
    return facts;
}

std::string diagnosticsText(const DiagnosticsState& state, const DiagnosticsFacts& facts, Date reportTime,
                            const std::vector<std::string>& listing, const Calendar& calendar, const QLocale& locale) {
    std::size_t running = 0;
    std::size_t schedulesOn = 0;
    // Without a plan both counts stay 0, so the report does not tell "no plan" from "nothing
    // runs".
    if (state.plan) {
        running = state.plan->runningBlocks(reportTime).size();
        for (const auto& schedule : state.plan->schedules) {
            if (schedule.isOn) ++schedulesOn;
        }
    }
    std::vector<std::string> lines{
        "Kestrand " + facts.version + " (build " + facts.build + ")",
        facts.osLine,
        "App: " + facts.appPath,
        "Background service: " + state.daemonStatus,
        "Last check: " + lastCheckText(state.lastCheck, calendar, locale),
        "Last XPC error: " + state.lastXPCError.value_or("none"),
        "Filter: " + state.filterStatus + ", health " + std::string(rawValue(state.filterHealth)),
        "Filter build in the app: " + facts.filterBuild.value_or("missing"),
        "Filter service: " + facts.filterServiceName,
        "Blocks that run: " + std::to_string(running),
        "Schedules on: " + std::to_string(schedulesOn),
        "",
        std::string(listingHeading),
    };
    lines.insert(lines.end(), listing.begin(), listing.end());
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) text.push_back('\n');
        text += lines[i];
    }
    return text;
}

std::vector<std::string> listingLines(const std::string& output, const std::string& searched) {
    // Invalid UTF-8 becomes the replacement character, so every output
    // still yields lines.
    const QString text = QString::fromUtf8(output.data(), static_cast<qsizetype>(output.size()));
    std::vector<std::string> lines;
    // An empty `searched` is found in every string, so it would keep all lines that are not empty.
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        std::string utf8 = line.toStdString();
        if (utf8.find(searched) != std::string::npos) lines.push_back(std::move(utf8));
    }
    if (lines.empty()) lines.push_back("No Kestrand filter");
    return lines;
}

void systemExtensionsList(const std::string& searched, std::function<void(std::vector<std::string>)> done,
                          const ListingCommand& command) {
    // The process has no parent: whichever handler below ends the run deletes it. It is also the
    // context of the connections, so they go when it goes.
    auto* process = new QProcess();
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    auto output = std::make_shared<QByteArray>();
    // Shared because either of two handlers may have to deliver the result. Whichever does empties
    // it before the call, so `done` runs at most once.
    auto finish = std::make_shared<std::function<void(std::vector<std::string>)>>(std::move(done));
    QObject::connect(process, &QProcess::readyRead, process, [process, output] { *output += process->readAll(); });
    QObject::connect(process, &QProcess::finished, process, [process, output, finish, searched](int, QProcess::ExitStatus) {
        *output += process->readAll();
        process->deleteLater();
        if (*finish) std::exchange(*finish, nullptr)(listingLines(output->toStdString(), searched));
    });
    // A command that fails to start emits no finished, so this handler must deliver the answer and
    // delete the process.
    QObject::connect(process, &QProcess::errorOccurred, process, [process, finish](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) return;  // a crash still ends in finished
        process->deleteLater();
        if (*finish) std::exchange(*finish, nullptr)({"The command does not run: " + process->errorString().toStdString()});
    });
    QStringList arguments;
    for (const auto& argument : command.arguments) arguments << QString::fromStdString(argument);
    // Started after the connections are made, so that no signal can come before its handler.
    process->start(QString::fromStdString(command.program), arguments, QIODevice::ReadOnly);
}

void diagnosticsReport(const DiagnosticsState& state, std::function<void(std::string)> done,
                       const ListingCommand& command) {
    // Time and facts are taken before the command starts, so the block count belongs to the moment
    // of the request, however long the listing takes. Calendar and locale are read later, when the
    // listing arrives.
    const Date reportTime = Date::now();
    auto facts = DiagnosticsFacts::current();
    systemExtensionsList(
        std::string(ids::filterBundleID),
        [state, facts, reportTime, done = std::move(done)](std::vector<std::string> listing) {
            done(diagnosticsText(state, facts, reportTime, listing, Calendar::current(),
                                 QLocale(QString::fromStdString(userTimeLocale()))));
        },
        command);
}

std::optional<std::string> supportMailURL(const std::string& address, const std::string& body) {
    if (address.empty()) return std::nullopt;
    QByteArray url = "mailto:";
    // "@" stays readable in the address, while "?" and "&" become %3F and %26 and so cannot begin
    // or split the query.
    url += QUrl::toPercentEncoding(QString::fromStdString(address), "@");
    url += "?subject=";
    url += encoded("Kestrand problem");
    url += "&body=";
    url += encoded(body);
    return url.toStdString();
}

std::string supportMailBody(const std::string& report) { return "Describe the problem here:\n\n\n---\n" + report; }

// True says only that xdg-open started, not that a mail program opened. The started program runs
// on independently of the app.
bool openWithDesktop(const std::string& url) {
    // One argument, no shell: the URL cannot become an option or a command.
    return QProcess::startDetached(QStringLiteral("xdg-open"), {QString::fromStdString(url)});
}

void emailSupport(const DiagnosticsState& state, const std::string& address, UrlOpener open,
                  const ListingCommand& command) {
    if (address.empty()) return;  // no address: no support mail is offered
    diagnosticsReport(
        state,
        [address, open = std::move(open)](std::string report) {
            const auto url = supportMailURL(address, supportMailBody(report));
            if (url && open) open(*url);
        },
        command);
}

std::string supportAddress() {
    // The key is a string_view, so its length is passed along. A setting that does not exist
    // converts to an empty string, which emailSupport takes as no address.
    return QSettings().value(QString::fromLatin1(supportAddressKey.data(), supportAddressKey.size())).toString().toStdString();
}

}  // namespace kestrand
