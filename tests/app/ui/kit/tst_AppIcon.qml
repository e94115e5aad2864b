import QtQuick
import QtTest
import Kestrand.Kit as K

// An installed app's icon: the entry's own icon from the theme, and where
// neither the entry nor the theme has a picture, the kit's app symbol in the
// icon's colour, so that no row shows a hole. The test program's icon theme
// holds org.example.Present and no generic app icon.
Item {
    id: root
    width: 200
    height: 200

    readonly property color backdrop: "#ff00ff"
    readonly property color tint: "#1a7f45"
    readonly property color present: "#d03030"

    Rectangle { id: stage; width: 100; height: 100; color: root.backdrop }
    Component { id: iconComponent; K.AppIcon { x: 20; y: 20; size: 40; color: root.tint } }

    function fixture(name) { return decodeURIComponent(Qt.resolvedUrl("fixtures/" + name).toString().replace(/^file:\/\//, "")) }

    TestCase {
        name: "AppIcon"
        when: windowShown

        // Pixels of the icon's square in each colour: {backdrop, tint, present, other}.
        function pixels(icon) {
            const image = grabImage(icon)
            const counts = { backdrop: 0, tint: 0, present: 0, other: 0 }
            for (let y = 0; y < image.height; ++y) {
                for (let x = 0; x < image.width; ++x) {
                    const p = image.pixel(x, y)
                    if (Qt.colorEqual(p, root.backdrop)) ++counts.backdrop
                    else if (Qt.colorEqual(p, root.tint)) ++counts.tint
                    else if (Qt.colorEqual(p, root.present)) ++counts.present
                    else ++counts.other
                }
            }
            return counts
        }

        function test_drawn_data() {
            return [
                { tag: "the entry's icon is in the theme", file: "PresentIcon.desktop", drawn: "present" },
                { tag: "the entry names an icon no theme has", file: "MissingIcon.desktop", drawn: "tint" },
                { tag: "the entry names no icon", file: "NoIcon.desktop", drawn: "tint" },
                { tag: "the entry cannot be read", file: "NoSuchEntry.desktop", drawn: "tint" },
            ]
        }
        function test_drawn(data) {
            const icon = createTemporaryObject(iconComponent, stage, { path: root.fixture(data.file) })
            verify(icon)
            tryCompare(icon, "status", Image.Ready)
            waitForRendering(icon)
            const counts = pixels(icon)
            const side = icon.width * icon.height
            verify(counts[data.drawn] > side / 10, JSON.stringify(counts))
            compare(counts[data.drawn === "tint" ? "present" : "tint"], 0, JSON.stringify(counts))
        }

        function test_noPathDrawsNothing() {
            const icon = createTemporaryObject(iconComponent, stage, { path: "" })
            verify(icon)
            waitForRendering(icon)
            const counts = pixels(icon)
            compare(counts.backdrop, icon.width * icon.height, JSON.stringify(counts))
        }
    }
}
