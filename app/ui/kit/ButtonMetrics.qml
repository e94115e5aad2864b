pragma Singleton
import QtQuick

// The three button sizes: font size, horizontal padding, height and corner
// radius, in points.
QtObject {
    readonly property var small: ({ fontSize: 12.5, padding: 13, height: 28, radius: 7 })
    readonly property var medium: ({ fontSize: 13.5, padding: 18, height: 36, radius: 8 })
    readonly property var large: ({ fontSize: 14.5, padding: 20, height: 44, radius: 9 })

    function of(size) {
        return size === "small" ? small : size === "large" ? large : medium
    }
}
