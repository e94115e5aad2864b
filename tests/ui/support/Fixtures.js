.pragma library
// Lists and blocks for the screens' pictures and tests, in the fields the
// app state's values carry.

const social = "D64E48F9-BF0E-483A-8655-C83C82F8C1E0"
const adult = "DD2FC22E-221B-4026-B77B-E43B619AC52F"
const gambling = "5D33FE33-FCB8-40F9-9C6C-50FBCAEE2C7E"
const deepWork = "0B9A1F9E-3C55-4C1C-9E43-0D3A3F2B7A11"
const news = "6F1B7C2A-8D4E-4F0B-A2C1-5E9D8B7A6C32"
const unnamed = "9C4D2E1F-7A6B-4C3D-8E2F-1A0B9C8D7E53"

function list(id, name, color, symbol, sites, apps, extra) {
    const value = { id: id, name: name, color: color, markIsSymbol: symbol !== "", markText: symbol,
                    sites: sites, disabledSites: [], apps: apps || [], disabledApps: [], isBuiltIn: symbol !== "" }
    for (const key in extra || {}) value[key] = extra[key]
    return value
}

function hosts(prefix, n) {
    const out = []
    for (let i = 0; i < n; ++i) out.push(prefix + i + ".com")
    return out
}

function lists() {
    return [
        list(social, "Social networks", "teal", "person.2.fill", ["facebook.com", "instagram.com", "reddit.com", "tiktok.com", "x.com"]),
        list(adult, "Adult sites", "rose", "eye.slash.fill", hosts("adult", 40)),
        list(gambling, "Gambling", "amber", "dice.fill", hosts("bet", 12)),
        list(deepWork, "Deep work", "teal", "", ["youtube.com", "news.ycombinator.com", "twitch.tv"],
             [{ bundleID: "org.gnome.Chess.desktop", name: "Chess", path: "/usr/share/applications/org.gnome.Chess.desktop" }],
             { markText: "DW" }),
        list(news, "News", "sage", "", ["bbc.co.uk", "nytimes.com"], [], { markText: "N", disabledSites: ["nytimes.com"] })
    ]
}

function block(id, name, lock, startedAgoSeconds, duration, listIds, now) {
    return { id: id, name: name, lock: lock, listIds: listIds,
             start: new Date(now.getTime() - startedAgoSeconds * 1000), duration: duration }
}

function timed(amount, unit) { return { kind: "timed", amount: amount, unit: unit } }
function forever() { return { kind: "forever" } }
