import QtQuick
import Kestrand.Kit as K

// Every kit control on one sheet, in its main states.
Rectangle {
    property string fixtureName: "kit-controls"
    property size fixtureSize: Qt.size(1000, 760)
    property var variants: [
        { name: "", texts: ["Start block", "Keep blocking", "Soft lock", "Hard lock",
                            "You cannot stop the block before it ends.", "2 hours", "Website or app",
                            "Your blocks", "The background service does not answer", "LISTS"] }
    ]
    color: K.Palette.pageBackground

    K.SectionHeader {
        width: parent.width
        title: "Your blocks"
        actions: [ K.FilledButton { size: "small"; text: "New block"; symbol: "plus" } ]
    }
    Column {
        x: 32
        y: 72
        spacing: 18
        width: 440
        Row {
            spacing: 10
            K.FilledButton { size: "small"; text: "Start block" }
            K.FilledButton { size: "medium"; text: "Start block" }
            K.FilledButton { size: "large"; text: "Start block" }
            K.FilledButton { size: "medium"; text: "Disabled"; enabled: false }
        }
        Row {
            spacing: 10
            K.OutlineButton { size: "small"; text: "Cancel" }
            K.OutlineButton { size: "medium"; text: "Keep blocking" }
            K.OutlineButton { size: "medium"; text: "Edit"; isAccented: true; symbol: "pencil" }
            K.OutlineButton { size: "medium"; text: "Off"; enabled: false }
        }
        K.FilledButton { size: "large"; text: "Start block for 2 hours"; fillsWidth: true }
        K.LockModeField { width: parent.width; lock: "hard" }
        K.SelectField { width: parent.width; title: "2 hours"; isOpen: true }
        K.TextInput { width: parent.width; placeholderText: "Website or app" }
        K.TextInput { width: parent.width; text: "news.example.org" }
        K.TitleField { width: parent.width; placeholderText: "Untitled list"; size: 24 }
    }
    Column {
        x: 520
        y: 72
        spacing: 18
        width: 440
        Row {
            spacing: 14
            K.SectionLabel { label: "Lists"; size: 11 }
            K.GroupLabel { text: "Websites" }
            K.FieldLabel { text: "Duration" }
        }
        Row {
            spacing: 12
            K.Checkbox { isOn: true }
            K.Checkbox { isOn: false }
            K.ListAvatar { markSymbol: "person.2.fill"; listColor: "teal"; size: 28 }
            K.ListAvatar { markSymbol: "eye.slash.fill"; listColor: "rose"; size: 28 }
            K.ListAvatar { markSymbol: "dice.fill"; listColor: "amber"; size: 28 }
            K.ListAvatar { markSymbol: ""; listColor: "sky"; size: 28 }
            K.ListAvatar { markSymbol: "person.2.fill"; listColor: "violet"; size: 40 }
            K.SiteAvatar { size: 28 }
            K.AppIcon { path: "/nonexistent.desktop"; size: 28 }
        }
        K.ChoiceButton { width: parent.width; title: "Workday"; symbol: "calendar"; isChosen: true }
        K.ChoiceButton { width: parent.width; title: "Wind down"; symbol: "clock" }
        Row {
            spacing: 20
            K.EmptyStateIcon { symbol: "shield.lefthalf.filled" }
            K.BrandMark { markHeight: 63 }
            K.BrandLogo { width: 200 }
        }
        Item {
            width: parent.width
            height: 80
            K.CardBackground {}
            K.Label { x: 16; y: 16; text: "A card"; size: 15; weight: Font.DemiBold }
            K.Label { x: 16; y: 42; text: "Surface fill, card border, radius 14"; color: K.Palette.textSecondary }
        }
    }
    K.StatusStrip {
        anchors.bottom: bar.top
        width: parent.width
        message: "The background service does not answer, so Kestrand cannot make this change."
        secondaryTitle: "Details"
        secondary: function () {}
        primaryTitle: "OK"
        primary: function () {}
    }
    K.ActionBar {
        id: bar
        anchors.bottom: parent.bottom
        width: parent.width
        leading: [ K.OutlineButton { text: "Cancel" } ]
        trailing: [ K.FilledButton { text: "Start block" } ]
    }
}
