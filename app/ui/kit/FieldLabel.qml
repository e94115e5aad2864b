import QtQuick
import Kestrand.Kit as K

// The label above one form field.
K.Label {
    size: 13
    weight: Font.DemiBold
    color: K.Palette.textLabel
}
