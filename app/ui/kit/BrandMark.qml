import QtQuick
import Kestrand.Kit as K

// The square mark cut out of the logo (its region x 9.5, y 9, 56 × 63 of
// the 236.88 × 78 artwork), at any height.
Item {
    id: mark
    property real markHeight: 63
    readonly property real scale_: markHeight / 63
    implicitWidth: 56 * scale_
    implicitHeight: markHeight
    width: implicitWidth
    height: implicitHeight
    clip: true

    K.BrandLogo {
        x: -9.5 * mark.scale_
        y: -9 * mark.scale_
        width: 236.88 * mark.scale_
        height: 78 * mark.scale_
    }
}
