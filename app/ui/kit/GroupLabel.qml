import QtQuick
import Kestrand.Kit as K

// The label above a group of rows.
K.Label {
    size: 12
    weight: Font.DemiBold
    color: K.Palette.textTertiary
}
