/*
 * Checks how installed apps are found from desktop entry files, from the environment variables
 * down to the sorted result. The environment gives an ordered list of folders and a locale, the
 * file source lists and reads the files, DesktopEntry parses them, and InstalledApps turns the
 * accepted ones into BlockedApp values. Folder order matters throughout, because a valid entry in
 * an earlier folder shadows the same id in later ones. Most scans use fixture files on disk; the
 * in-memory source is used where a file must be unreadable or the folders asked for must be seen.
 */
#include "app/model/InstalledApps.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "DesktopFileSourceFake.h"
#include "app/model/DesktopEntry.h"
#include "app/model/linux/LinuxDesktopFileSource.h"

namespace kestrand {
namespace {

namespace fs = std::filesystem;

const fs::path fixtures = fs::path(KESTRAND_SOURCE_DIR) / "tests" / "app" / "model" / "fixtures" / "desktop";

using Paths = std::vector<fs::path>;
using Names = std::vector<std::string>;

// The caller passes the language variables, and the folder variables are then written over them.
// Setting each folder, the system Flatpak one included, keeps apps installed on the machine out of
// the result. system-a stands before system-b, so its copies win.
AppScanEnvironment fixtureEnvironment(std::map<std::string, std::string, std::less<>> language) {
    AppScanEnvironment env;
    env.variables = std::move(language);
    env.variables["HOME"] = (fixtures / "home").string();
    env.variables["XDG_DATA_HOME"] = (fixtures / "data-home").string();
    env.variables["XDG_DATA_DIRS"] = (fixtures / "system-a").string() + ":" + (fixtures / "system-b").string();
    env.flatpakSystemApplications = fixtures / "flatpak-system";
    return env;
}

Names namesOf(const std::vector<BlockedApp>& apps) {
    Names names;
    for (const auto& a : apps) names.push_back(a.name);
    return names;
}

// The result points into the vector, so callers keep the scan result in a named variable for as
// long as they use it. Null means that no app has exactly this id.
const BlockedApp* findApp(const std::vector<BlockedApp>& apps, std::string_view id) {
    for (const auto& a : apps) {
        if (a.bundleID == id) return &a;
    }
    return nullptr;
}

TEST(InstalledAppsTest, ScanOfFixtureFolders) {
    const LinuxDesktopFileSource files;
    // Names are translated before they are sorted. With a German locale the viewer is called
    // Betrachter and therefore stands among the names with B, not with V.
    const auto apps = InstalledApps::scan(files, fixtureEnvironment({{"LANG", "de_DE.UTF-8"}}));

    // Case-insensitive order: byte order would put the lower-case names last.
    EXPECT_EQ(namesOf(apps),
              (Names{"alpha Notes", "Betrachter", "broken but fixed", "Flat Player", "My Editor", "zeta Tools"}));

    const auto* editor = findApp(apps, "org.example.Editor.desktop");
    ASSERT_NE(editor, nullptr);  // the user's copy shadows both system copies
    EXPECT_EQ(editor->path, (fixtures / "data-home/applications/org.example.Editor.desktop").string());

    const auto* viewer = findApp(apps, "kde-org.example.Viewer.desktop");  // subfolder joins the id
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->path, (fixtures / "system-a/applications/kde/org.example.Viewer.desktop").string());
    EXPECT_EQ(InstalledApps::iconName(files, *viewer), "org.example.Viewer");
    // An empty icon name is the answer for this installed app and also for a path with no file
    // behind it, so it does not tell the two apart.
    EXPECT_EQ(InstalledApps::iconName(files, *editor), "");
    EXPECT_EQ(InstalledApps::iconName(files, BlockedApp{"x.desktop", "X", (fixtures / "gone.desktop").string()}), "");

    // A damaged file in an earlier folder shadows nothing.
    const auto* broken = findApp(apps, "org.example.Broken.desktop");
    ASSERT_NE(broken, nullptr);
    EXPECT_EQ(broken->path, (fixtures / "system-b/applications/org.example.Broken.desktop").string());

    // Flatpak exports are symlinks into the installation; the export is the path.
    const auto* flat = findApp(apps, "org.example.Flat.desktop");
    ASSERT_NE(flat, nullptr);
    EXPECT_EQ(flat->path, (fixtures / "flatpak-system/org.example.Flat.desktop").string());

    for (const char* absent : {"org.example.Removed.desktop",   // hidden by the user's entry
                               "org.example.Settings.desktop",  // NoDisplay
                               "org.example.Link.desktop",      // not an application
                               "org.example.Latin1.desktop",    // not UTF-8
                               "studio.velno.Kestrand.desktop", "notes.txt"}) {
        EXPECT_EQ(findApp(apps, absent), nullptr) << absent;
    }
}

// Sets environment variables for one test and restores them after it.
class ScopedEnvironment {
public:
    void set(const char* name, const char* value) {
        const char* old = std::getenv(name);
        // The value is copied now because the pointer from getenv may stop being valid once setenv
        // runs. nullopt records that the variable was not set, which must be restored differently
        // from an empty value.
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnvironment() {
        // Undone newest first, so a variable that was set twice ends with its original value.
        // Setting X to 1 and then to 2 saves the original and then 1; going backwards restores 1
        // first and the original last.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) {
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            } else {
                ::unsetenv(it->first.c_str());
            }
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(InstalledAppsTest, ReadInstalledAppsUsesTheProcessEnvironment) {
    // readInstalledApps takes no arguments, so the environment of the process itself has to
    // change. The destructor restores it even when a failed ASSERT leaves the test early.
    ScopedEnvironment env;
    env.set("HOME", (fixtures / "home").c_str());
    env.set("XDG_DATA_HOME", (fixtures / "data-home").c_str());
    env.set("XDG_DATA_DIRS", (fixtures / "system-a").c_str());
    // LC_ALL and LC_MESSAGES outrank LANG, so a value inherited from the machine would override
    // the French locale set below.
    env.set("LC_ALL", nullptr);
    env.set("LC_MESSAGES", nullptr);
    env.set("LANG", "fr_FR.UTF-8");
    // The system Flatpak folder of this machine may add apps; the fixture
    // apps must be there with the names and paths of this environment.
    const auto apps = readInstalledApps();
    const auto* viewer = findApp(apps, "kde-org.example.Viewer.desktop");
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->name, "Visionneuse");
    const auto* editor = findApp(apps, "org.example.Editor.desktop");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->name, "My Editor");
    EXPECT_NE(findApp(apps, "org.example.FlatUser.desktop"), nullptr);
    EXPECT_EQ(findApp(apps, "org.example.Zeta.desktop"), nullptr);  // system-b is not in XDG_DATA_DIRS here
    EXPECT_EQ(findApp(apps, "studio.velno.Kestrand.desktop"), nullptr);
}

TEST(InstalledAppsTest, NamesFollowTheMessagesLocale) {
    struct Case {
        std::map<std::string, std::string, std::less<>> language;
        const char* viewer;
    };
    // de_DE and de_AT give different names, so the region counts and not just the language. A
    // locale without a matching translation, the C locale and no locale at all end at the
    // untranslated "Viewer".
    const Case cases[] = {
        {{{"LANG", "de_DE.UTF-8"}}, "Betrachter"},
        {{{"LANG", "de_AT.UTF-8"}}, "Bildbetrachter"},
        {{{"LANG", "fr_FR.UTF-8"}}, "Visionneuse"},
        {{{"LANG", "sr_RS.UTF-8@latin"}}, "Pregledač"},
        {{{"LANG", "ja_JP.UTF-8"}}, "Viewer"},
        {{{"LANG", "C.UTF-8"}}, "Viewer"},
        {{}, "Viewer"},
        {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "fr_FR.UTF-8"}}, "Visionneuse"},
        {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "fr_FR.UTF-8"}, {"LC_ALL", "de_AT.UTF-8"}}, "Bildbetrachter"},
    };
    const LinuxDesktopFileSource files;
    for (const auto& c : cases) {
        // The name is stored in the app during the scan, so another locale needs a new scan.
        const auto apps = InstalledApps::scan(files, fixtureEnvironment(c.language));
        const auto* viewer = findApp(apps, "kde-org.example.Viewer.desktop");
        ASSERT_NE(viewer, nullptr);
        EXPECT_EQ(viewer->name, c.viewer);
    }
}

TEST(InstalledAppsTest, UnreadableFileIsSkippedAndShadowsNothing) {
    AppScanEnvironment env;
    env.variables = {{"HOME", "/home/u"}, {"XDG_DATA_DIRS", "/a:/b"}};
    env.flatpakSystemApplications = "/flat";
    const std::string app = "[Desktop Entry]\nType=Application\nName=";
    DesktopFileSourceFake files;
    // The file is listed but has no bytes. /a stands before /b, so a readable copy here would win;
    // as it cannot be read, the id stays free and the copy in /b is taken.
    files.add("/a/applications", "one.desktop", std::nullopt);
    files.add("/b/applications", "one.desktop", app + "One from B");
    files.add("/home/u/.local/share/applications", "two.desktop", app + "Two");
    // The home folder is scanned before /flat and already supplied two.desktop, so this copy is
    // dropped, while three.desktop exists just here and is kept.
    files.add("/flat", "two.desktop", app + "Two from Flatpak");
    files.add("/flat", "three.desktop", app + "Three");

    const auto apps = InstalledApps::scan(files, env);
    EXPECT_EQ(apps, (std::vector<BlockedApp>{{"one.desktop", "One from B", "/b/applications/one.desktop"},
                                             {"three.desktop", "Three", "/flat/three.desktop"},
                                             {"two.desktop", "Two", "/home/u/.local/share/applications/two.desktop"}}));
    // The user's Flatpak folder was not added to the fake and is still asked for, since the scan
    // does not know beforehand which folders exist. The order shown is also the order of
    // precedence.
    EXPECT_EQ(files.listed, (Paths{"/home/u/.local/share/applications", "/a/applications", "/b/applications",
                                   "/home/u/.local/share/flatpak/exports/share/applications", "/flat"}));
}

TEST(InstalledAppsTest, NothingFoundGivesAnEmptyList) {
    AppScanEnvironment env;
    // XDG_DATA_DIRS has to be set here. Left unset it falls back to /usr/local/share and
    // /usr/share, and the apps of the machine would appear in the list.
    env.variables = {{"HOME", (fixtures / "missing").string()}, {"XDG_DATA_DIRS", (fixtures / "missing2").string()}};
    env.flatpakSystemApplications = fixtures / "missing3";
    const LinuxDesktopFileSource files;
    EXPECT_TRUE(InstalledApps::scan(files, env).empty());
}

TEST(InstalledAppsTest, DesktopFileID) {
    EXPECT_EQ(InstalledApps::desktopFileID("org.example.App.desktop"), "org.example.App.desktop");
    // The slashes of the path below the applications folder become dashes, so files in different
    // subfolders keep different ids.
    EXPECT_EQ(InstalledApps::desktopFileID("kde/okular.desktop"), "kde-okular.desktop");
    EXPECT_EQ(InstalledApps::desktopFileID("a/b/c.desktop"), "a-b-c.desktop");
}

TEST(InstalledAppsTest, SortByNameIgnoresCaseAndKeepsEqualNamesByID) {
    std::vector<BlockedApp> apps{{"c", "banana", ""}, {"b", "Apple", ""}, {"a", "apple", ""}, {"d", "Äpple", ""},
                                 {"e", "Zebra", ""}};
    // "apple" and "Apple" are equal once case is ignored, so their ids a and b decide and "apple"
    // comes first, although it stood after "Apple" in the input. "Äpple" still differs by its
    // accent and follows both.
    InstalledApps::sortByName(apps, "de_DE.UTF-8");
    EXPECT_EQ(namesOf(apps), (Names{"apple", "Apple", "Äpple", "banana", "Zebra"}));
    // Swedish puts Ä after Z.
    InstalledApps::sortByName(apps, "sv_SE.UTF-8");
    EXPECT_EQ(namesOf(apps), (Names{"apple", "Apple", "banana", "Zebra", "Äpple"}));
}

TEST(AppScanEnvironmentTest, ApplicationDirectories) {
    struct Case {
        const char* name;
        std::map<std::string, std::string, std::less<>> variables;
        Paths folders;
    };
    // In the second case /x/ gives /x/applications, "relative" and the empty part are dropped
    // because they are not absolute, and the second /x is a repeat. The last part names the user's
    // Flatpak folder, which the scan adds anyway, so it appears once. That folder follows HOME
    // even when XDG_DATA_HOME points elsewhere. Without HOME both user folders are left out.
    const Case cases[] = {
        {"defaults",
         {{"HOME", "/home/u"}},
         {"/home/u/.local/share/applications", "/usr/local/share/applications", "/usr/share/applications",
          "/home/u/.local/share/flatpak/exports/share/applications", "/sys-flat"}},
        {"set, with trailing slashes, relative parts and repeats",
         {{"HOME", "/home/u"},
          {"XDG_DATA_HOME", "/data/"},
          {"XDG_DATA_DIRS", "/x/:relative::/y:/x:/home/u/.local/share/flatpak/exports/share/"}},
         {"/data/applications", "/x/applications", "/y/applications",
          "/home/u/.local/share/flatpak/exports/share/applications", "/sys-flat"}},
        {"relative data home falls back", {{"HOME", "/h"}, {"XDG_DATA_HOME", "data"}, {"XDG_DATA_DIRS", "/s"}},
         {"/h/.local/share/applications", "/s/applications", "/h/.local/share/flatpak/exports/share/applications",
          "/sys-flat"}},
        {"no home", {{"XDG_DATA_DIRS", "/s"}}, {"/s/applications", "/sys-flat"}},
    };
    for (const auto& c : cases) {
        AppScanEnvironment env;
        env.variables = c.variables;
        env.flatpakSystemApplications = "/sys-flat";
        EXPECT_EQ(env.applicationDirectories(), c.folders) << c.name;
    }
}

TEST(AppScanEnvironmentTest, MessagesLocale) {
    struct Case {
        std::map<std::string, std::string, std::less<>> variables;
        const char* locale;
    };
    // LC_ALL comes before LC_MESSAGES and that before LANG, and the first non-empty value decides
    // alone. LC_ALL=C.UTF-8 with a German LANG therefore gives no locale instead of falling
    // through to German.
    const Case cases[] = {
        {{}, ""},
        {{{"LANG", "de_DE.UTF-8"}}, "de_DE.UTF-8"},
        {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "fr_FR"}}, "fr_FR"},
        {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "fr_FR"}, {"LC_ALL", "it_IT"}}, "it_IT"},
        {{{"LANG", "de_DE.UTF-8"}, {"LC_ALL", ""}}, "de_DE.UTF-8"},  // empty counts as unset
        {{{"LANG", "C"}}, ""},
        {{{"LANG", "POSIX"}}, ""},
        {{{"LANG", "de_DE.UTF-8"}, {"LC_ALL", "C.UTF-8"}}, ""},
    };
    for (const auto& c : cases) {
        AppScanEnvironment env;
        env.variables = c.variables;
        EXPECT_EQ(env.messagesLocale(), c.locale);
    }
}

TEST(DesktopEntryTest, Parse) {
    struct Case {
        const char* name;
        std::string text;
        bool parses;
        bool listed;
    };
    // The two flags separate two kinds of refusal. An entry that does not parse shadows nothing,
    // while one that parses but is not listed, such as a hidden one, can still hide the same id in
    // later folders. This is how a user's own entry removes a system app. In the main group one
    // malformed line refuses the whole file.
    const Case cases[] = {
        {"application", "[Desktop Entry]\nType=Application\nName=A\n", true, true},
        {"blanks around =", "[Desktop Entry]\nType = Application\nName =  A \n", true, true},
        {"CRLF lines", "[Desktop Entry]\r\nType=Application\r\nName=A\r\n", true, true},
        {"comments and blank lines", "# c\n\n[Desktop Entry]\n# c\nType=Application\n\nName=A", true, true},
        {"no name", "[Desktop Entry]\nType=Application\n", true, false},
        {"no type", "[Desktop Entry]\nName=A\n", true, false},
        {"link", "[Desktop Entry]\nType=Link\nName=A\n", true, false},
        {"no display", "[Desktop Entry]\nType=Application\nName=A\nNoDisplay=true\n", true, false},
        {"hidden", "[Desktop Entry]\nType=Application\nName=A\nHidden=true\n", true, false},
        {"no display false", "[Desktop Entry]\nType=Application\nName=A\nNoDisplay=false\n", true, true},
        {"first key wins", "[Desktop Entry]\nType=Application\nName=A\nType=Link\n", true, true},
        {"keys of other groups ignored", "[Desktop Entry]\nName=A\n[X]\nType=Application\n", true, false},
        {"empty", "", false, false},
        {"key before group", "Type=Application\n[Desktop Entry]\nName=A\n", false, false},
        {"other first group", "[X]\nA=b\n[Desktop Entry]\nType=Application\nName=A\n", false, false},
        {"line without =", "[Desktop Entry]\nType=Application\nName=A\ngarbage\n", false, false},
        // Malformed lines past the main group are skipped; the entry stands.
        {"line without = in another group",
         "[Desktop Entry]\nType=Application\nName=A\n[Desktop Action New]\ngarbage\n=x\nName=New\n", true, true},
        {"unclosed group after the main one", "[Desktop Entry]\nType=Application\nName=A\n[X]\n[Broken\nType=Link\n",
         true, true},
        {"main group after a broken one keeps its first keys",
         "[Desktop Entry]\nType=Application\nName=A\n[X]\nbad\n[Desktop Entry]\nType=Link\n", true, true},
        {"unclosed group", "[Desktop Entry\nType=Application\nName=A\n", false, false},
        {"not UTF-8", "[Desktop Entry]\nType=Application\nName=\xE9\n", false, false},
    };
    for (const auto& c : cases) {
        const auto entry = DesktopEntry::parse(c.text);
        EXPECT_EQ(entry.has_value(), c.parses) << c.name;
        // For texts that do not parse there is no entry to ask, so the listed value in those rows
        // is not compared.
        if (entry) {
            EXPECT_EQ(entry->isListedApplication(), c.listed) << c.name;
        }
    }
}

TEST(DesktopEntryTest, ValuesAndLocalizedNames) {
    // Once C++ has resolved its own escapes, the file text reads Two\sWords\\x. The parser then
    // turns \s into a space and the double backslash into one, which gives Two Words\x.
    const auto entry = DesktopEntry::parse(
        "[Desktop Entry]\nType=Application\nName=Two\\sWords\\\\x\nName[pt]=Pt\nName[pt_BR]=Br\n"
        "Name[pt@latin]=PtLatin\nName[pt_BR@latin]=BrLatin\nName[es]=\nIcon=org.example.Icon\n");
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->name, "Two Words\\x");
    EXPECT_EQ(entry->icon, "org.example.Icon");
    struct Case {
        const char* locale;
        const char* name;
    };
    // The most specific match wins, and the encoding after the dot plays no part.
    // pt_PT.UTF-8@latin finds no pt_PT name, so pt@latin is taken before plain pt. pt_PT.UTF-8 has
    // no modifier and goes straight to pt.
    for (const auto& c : {Case{"pt_BR.UTF-8@latin", "BrLatin"}, Case{"pt_BR.UTF-8", "Br"},
                          Case{"pt_PT.UTF-8@latin", "PtLatin"}, Case{"pt_PT.UTF-8", "Pt"}, Case{"pt", "Pt"},
                          Case{"es_ES.UTF-8", "Two Words\\x"},  // an empty translation is no translation
                          Case{"", "Two Words\\x"}}) {
        EXPECT_EQ(entry->nameFor(c.locale), c.name) << c.locale;
    }
}

TEST(LinuxDesktopFileSourceTest, ListsDesktopFilesBelowAFolder) {
    const LinuxDesktopFileSource files;
    // Listing does not judge the contents: Latin1, Link and Settings are here although the scan
    // leaves them out later. Paths are relative to the folder, because the scan builds the ids
    // from them, and the comparison also fixes their order.
    EXPECT_EQ(files.desktopFiles(fixtures / "system-a/applications"),
              (Names{"kde/org.example.Viewer.desktop", "org.example.Broken.desktop", "org.example.Editor.desktop",
                     "org.example.Latin1.desktop", "org.example.Link.desktop", "org.example.Removed.desktop",
                     "org.example.Settings.desktop"}));
    EXPECT_EQ(files.desktopFiles(fixtures / "flatpak-system"), (Names{"org.example.Flat.desktop"}));
    EXPECT_TRUE(files.desktopFiles(fixtures / "missing").empty());

    // The export is a symlink, so reading has to follow it to the text of its target.
    const auto text = files.read(fixtures / "flatpak-system/org.example.Flat.desktop");
    ASSERT_TRUE(text.has_value());
    EXPECT_NE(text->find("Name=Flat Player"), std::string::npos);
    // A missing file and a folder both give nullopt, so a caller sees that reading failed but not
    // why.
    EXPECT_FALSE(files.read(fixtures / "missing.desktop").has_value());
    EXPECT_FALSE(files.read(fixtures / "system-a").has_value());  // a folder
}

}  // namespace
}  // namespace kestrand
